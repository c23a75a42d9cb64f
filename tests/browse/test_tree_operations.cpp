/*
 * Exercises the file tree's rename, delete, drag-and-drop, change watching, open and properties
 * operations against real files under a temporary home. OpsTest builds a sized, shown TestTree
 * over a "work" folder. Each test creates its files first, then calls Open so the tree lists them,
 * then drives the tree through its methods or through synthetic key and mouse events. Results are
 * checked on disk, in the tree's items and records, and in the errors and confirmations TestTree
 * collects.
 */
#include "tests/browse/BrowseTestSupport.h"

#include "browse/ChangeWatch.h"
#include "browse/FilePropertiesDlg.h"
#include "platform/MountedVolumes.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

using namespace browsetest;

namespace {

// A tree rooted at a folder of the test's home, files shown, every operation allowed.
class OpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // base lies inside env.documents, so a rename that climbs out of base would land in
        // env.documents, where the refusal test looks for it.
        base = env.documents + QStringLiteral("/work");
        ASSERT_TRUE(MakeDir(base));
        // The tree must be sized and shown so visualItemRect returns real rectangles for the mouse
        // helpers.
        tree.resize(400, 600);
        tree.show();
    }

    // Must run after the test's files exist, since SetRootFolder lists the folder when called.
    // Mode 0 hides extensions ("report.txt" is labelled "report"); the default 1 shows them.
    void Open(int extensionMode = 1)
    {
        tree.m_nExtensionMode = extensionMode;
        tree.SetRootFolder(base);
        tree.SetFlags(0x3F);
    }

    // Returns null when no top-level item matches. The first test shows that a lookup by
    // "report.txt" finds the item labelled "report" when extensions are hidden.
    QTreeWidgetItem* Top(const QString& name) { return Child(tree.invisibleRootItem(), name); }

    // Types a new label into the rename box and presses Enter.
    void TypeLabel(const QString& text)
    {
        QLineEdit* edit = nullptr;
        // Keeps the last visible line edit in the viewport, which is the rename box that Rename
        // opened.
        for (QLineEdit* e : tree.viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                edit = e;
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        // Enter commits the edit. processEvents lets the commit run, and flushing deferred deletes
        // destroys the closed editor before the next step.
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
    {
        // A move carries NoButton as its changing button. Press and release carry LeftButton,
        // while `buttons` tells which buttons are still held, so a release passes NoButton.
        QMouseEvent e(type, pos, tree.viewport()->mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(tree.viewport(), &e);
    }

    // Drags item `from` onto item `to` with the mouse; `mods` held at the release.
    void Drag(QTreeWidgetItem* from, QTreeWidgetItem* to, Qt::KeyboardModifiers mods = {})
    {
        const QPoint a = tree.visualItemRect(from).center();
        const QPoint b = tree.visualItemRect(to).center();
        Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton);
        // A 12-pixel move first turns the press into a drag before the pointer jumps onto the
        // target.
        Mouse(QEvent::MouseMove, a + QPoint(0, 12), Qt::LeftButton);
        Mouse(QEvent::MouseMove, b, Qt::LeftButton);
        // Only the modifiers at the release count; the Ctrl drag below relies on this to copy.
        Mouse(QEvent::MouseButtonRelease, b, Qt::NoButton, mods);
        QApplication::processEvents();
    }

    TempHome env;
    QString base;
    TestTree tree;
};

QByteArray Bytes(const QString& path)
{
    // Gives a path's on-disk bytes. Tests use it to build names that are not UTF-8 and to compare
    // paths byte by byte.
    return platform::EncodePath(path);
}

}  // namespace

TEST_F(OpsTest, RenameKeepsAHiddenExtension)
{
    ASSERT_TRUE(Touch(base + QStringLiteral("/report.txt")));
    Open(0);
    QTreeWidgetItem* item = Top(QStringLiteral("report.txt"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), QStringLiteral("report"));
    // Rename returns true only when it opens the edit box.
    ASSERT_TRUE(tree.Rename(item));
    TypeLabel(QStringLiteral("summary"));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/summary.txt")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/report.txt")));
    // The label keeps the extension hidden, while the path on disk and the record are both
    // updated.
    EXPECT_EQ(item->text(0), QStringLiteral("summary"));
    EXPECT_EQ(tree.ItemToPath(item), base + QStringLiteral("/summary.txt"));
    EXPECT_EQ(CTreeFileCtrl::Record(item)->m_strName, QStringLiteral("summary"));
}

TEST_F(OpsTest, RenameRefusalsAndBadNames)
{
    ASSERT_TRUE(Touch(base + QStringLiteral("/a.swf")));
    ASSERT_TRUE(Touch(base + QStringLiteral("/taken.swf")));
    // Appends raw bytes to base's encoded bytes, then decodes the result so Touch can create a
    // name that is not UTF-8.
    ASSERT_TRUE(Touch(platform::DecodePath(Bytes(base) + "/caf\xE9.swf")));
    Open(1);
    QTreeWidgetItem* a = Top(QStringLiteral("a.swf"));
    ASSERT_NE(a, nullptr);

    // Names that would leave the folder, or replace another file, are refused; nothing moves.
    for (const QString& bad : {QStringLiteral("../escape.swf"), QStringLiteral(".."), QStringLiteral("taken.swf")}) {
        // Rename is reopened on each pass because every commit closes the box.
        ASSERT_TRUE(tree.Rename(a));
        TypeLabel(bad);
        EXPECT_TRUE(QFile::exists(base + QStringLiteral("/a.swf"))) << qPrintable(bad);
    }
    // One error for each of the three refused names.
    EXPECT_EQ(tree.errors.size(), 3);
    EXPECT_FALSE(QFile::exists(env.documents + QStringLiteral("/escape.swf")));
    // Size 1 is taken.swf's content from Touch, so the refused rename did not overwrite it.
    EXPECT_EQ(QFile(base + QStringLiteral("/taken.swf")).size(), 1);

    // A name that is not UTF-8 renames by its exact bytes.
    QTreeWidgetItem* cafe = Top(platform::DecodePath("caf\xE9.swf"));
    ASSERT_NE(cafe, nullptr);
    ASSERT_TRUE(tree.Rename(cafe));
    TypeLabel(QStringLiteral("-cafe.swf"));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/-cafe.swf")));

    // Switch off, drives and network items: no edit box.
    tree.m_bAllowRename = false;
    EXPECT_FALSE(tree.Rename(a));
    tree.m_bAllowRename = true;
    CTreeFileItem* r = CTreeFileCtrl::Record(a);
    r->m_bNetwork = true;
    EXPECT_FALSE(tree.Rename(a));
    r->m_bNetwork = false;
    // A second tree with no root folder shows the computer item, whose children are drives.
    // Neither a drive nor the computer item itself can be renamed.
    TestTree computer;
    computer.SetFlags(0x3F);
    computer.expandItem(computer.m_hMyComputerItem);
    ASSERT_GT(computer.m_hMyComputerItem->childCount(), 0);
    EXPECT_FALSE(computer.Rename(computer.m_hMyComputerItem->child(0)));
    EXPECT_FALSE(computer.Rename(computer.m_hMyComputerItem));
}

TEST_F(OpsTest, DeleteGoesToTheTrashShiftDeletesForGood)
{
    // 251 'x' characters plus ".swf" make a 255-character ASCII name, 255 bytes on disk.
    const QString longName = QString(251, u'x') + QStringLiteral(".swf");
    // Holds a space, a newline and a byte that is not UTF-8, built from raw bytes.
    const QString odd = platform::DecodePath("odd \xFF\nname.swf");
    for (const QString& n : {QStringLiteral("keep.swf"), QStringLiteral("gone.swf"), longName, odd})
        ASSERT_TRUE(Touch(base + u'/' + n));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/folder")));
    ASSERT_TRUE(Touch(base + QStringLiteral("/folder/inner.swf")));
    Open(1);

    // Delete key: to the trash, with its record.
    tree.setCurrentItem(Top(QStringLiteral("keep.swf")));
    // The Delete key acts on the current item and sends it to the trash.
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/keep.swf")));
    EXPECT_EQ(Top(QStringLiteral("keep.swf")), nullptr);
    // Items go to files/ and their records to info/<name>.trashinfo, the freedesktop.org trash
    // layout.
    EXPECT_TRUE(QFile::exists(env.trash + QStringLiteral("/files/keep.swf")));
    const QByteArray info = tessaly::test::ReadFile(env.trash + QStringLiteral("/info/keep.swf.trashinfo"));
    // The Path value is percent-encoded from the raw bytes of base, keeping '/' literal.
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + Bytes(base).toPercentEncoding("/") + "/keep.swf\n"))
        << info.constData();
    EXPECT_TRUE(info.contains("DeletionDate="));

    // A 255-byte name and a name with a newline and a byte that is not UTF-8 reach the trash too.
    EXPECT_TRUE(tree.Delete(Top(longName))) << qPrintable(tree.errors.join(u'|'));
    EXPECT_TRUE(tree.Delete(Top(odd))) << qPrintable(tree.errors.join(u'|'));
    EXPECT_FALSE(platform::PathExists(base + u'/' + longName));
    EXPECT_FALSE(platform::PathExists(base + u'/' + odd));
    EXPECT_TRUE(platform::PathExists(env.trash + QStringLiteral("/files/") + odd));
    auto count = [](const QString& folder) {
        int n = 0;
        platform::ListDirectory(folder, [&](const QString&, bool) { return ++n; });
        return n;
    };
    // keep.swf, the long name and the odd name: three files, each with one record.
    EXPECT_EQ(count(env.trash + QStringLiteral("/files")), 3);
    EXPECT_EQ(count(env.trash + QStringLiteral("/info")), 3);

    // A second file of the same name gets a name of its own in the trash.
    ASSERT_TRUE(Touch(base + QStringLiteral("/keep.swf"), "second"));
    tree.Refresh();
    EXPECT_TRUE(tree.Delete(Top(QStringLiteral("keep.swf"))));
    // keep.swf is already in the trash, so the second one is stored as keep.swf.2.
    EXPECT_EQ(tessaly::test::ReadFile(env.trash + QStringLiteral("/files/keep.swf.2")), QByteArray("second"));

    // A whole folder; and a refusal leaves everything in place.
    tree.confirm = false;
    EXPECT_FALSE(tree.Delete(Top(QStringLiteral("folder"))));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/folder/inner.swf")));
    tree.confirm = true;
    EXPECT_TRUE(tree.Delete(Top(QStringLiteral("folder"))));
    EXPECT_TRUE(QFile::exists(env.trash + QStringLiteral("/files/folder/inner.swf")));
    // Shift+Delete: for good (last: the offscreen platform keeps Shift as held afterwards).
    tree.setCurrentItem(Top(QStringLiteral("gone.swf")));
    // Shift+Delete removes the file for good, with nothing in the trash, after a confirmation
    // whose text begins "permanent:".
    QTest::keyClick(&tree, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/gone.swf")));
    EXPECT_FALSE(QFile::exists(env.trash + QStringLiteral("/files/gone.swf")));
    EXPECT_TRUE(tree.confirmations.last().startsWith(QStringLiteral("permanent:")));

    // With deletion switched off, Delete refuses even an item that still exists.
    tree.m_bAllowDelete = false;
    EXPECT_FALSE(tree.Delete(tree.invisibleRootItem()->child(0)));
}

TEST_F(OpsTest, DragMovesCopiesWithCtrlAndRefusesBadTargets)
{
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/into")));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/other")));
    ASSERT_TRUE(Touch(base + QStringLiteral("/-movie.swf"), "movie"));
    ASSERT_TRUE(Touch(base + QStringLiteral("/copied.swf"), "copy me"));
    ASSERT_TRUE(Touch(base + QStringLiteral("/stay.swf")));
    Open(1);

    // Plain drag onto a folder: moved.
    Drag(Top(QStringLiteral("-movie.swf")), Top(QStringLiteral("into")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/-movie.swf")));
    EXPECT_EQ(tessaly::test::ReadFile(base + QStringLiteral("/into/-movie.swf")), QByteArray("movie"));
    EXPECT_EQ(Top(QStringLiteral("-movie.swf")), nullptr);
    // After a move the target folder becomes current and shows an expand indicator, since it now
    // has contents.
    EXPECT_EQ(tree.currentItem(), Top(QStringLiteral("into")));
    EXPECT_EQ(Top(QStringLiteral("into"))->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // Ctrl at the release: copied, the source item stays.
    Drag(Top(QStringLiteral("copied.swf")), Top(QStringLiteral("other")), Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/copied.swf")));
    EXPECT_EQ(tessaly::test::ReadFile(base + QStringLiteral("/other/copied.swf")), QByteArray("copy me"));
    EXPECT_NE(Top(QStringLiteral("copied.swf")), nullptr);

    // Onto a file, or a folder: nothing happens; a folder cannot be dragged at all.
    Drag(Top(QStringLiteral("stay.swf")), Top(QStringLiteral("copied.swf")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/stay.swf")));
    // Dragging a folder does nothing; it is neither moved nor copied.
    Drag(Top(QStringLiteral("other")), Top(QStringLiteral("into")));
    EXPECT_TRUE(QDir(base + QStringLiteral("/other")).exists());
    EXPECT_FALSE(QDir(base + QStringLiteral("/into/other")).exists());

    // Onto its own folder: refused.
    tree.expandItem(Top(QStringLiteral("other")));
    QTreeWidgetItem* inOther = Child(Top(QStringLiteral("other")), QStringLiteral("copied.swf"));
    ASSERT_NE(inOther, nullptr);
    // Sets the dragged item directly, so GetDropTarget is tested without a mouse drag. The item's
    // own parent folder yields null, while any other folder yields itself.
    tree.m_hDragItem = inOther;
    EXPECT_EQ(tree.GetDropTarget(Top(QStringLiteral("other"))), nullptr);
    EXPECT_EQ(tree.GetDropTarget(Top(QStringLiteral("into"))), Top(QStringLiteral("into")));
    // Cleared so the next drag starts from a clean state.
    tree.m_hDragItem = nullptr;

    // A name already in the target: the silent operation fails and both files stay as they were.
    ASSERT_TRUE(Touch(base + QStringLiteral("/into/stay.swf"), "older"));
    Drag(Top(QStringLiteral("stay.swf")), Top(QStringLiteral("into")));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/stay.swf")));
    // The existing file keeps "older", so nothing replaced it.
    EXPECT_EQ(tessaly::test::ReadFile(base + QStringLiteral("/into/stay.swf")), QByteArray("older"));
}

TEST_F(OpsTest, DragHoverExpandsAFolderAndEscapeCancels)
{
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/closed")));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/closed/sub")));
    ASSERT_TRUE(Touch(base + QStringLiteral("/m.swf")));
    Open(1);
    QTreeWidgetItem* closed = Top(QStringLiteral("closed"));
    const QPoint a = tree.visualItemRect(Top(QStringLiteral("m.swf"))).center();
    const QPoint b = tree.visualItemRect(closed).center();
    // The same steps as Drag but with no release, so the drag stays in progress over the folder.
    Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton);
    Mouse(QEvent::MouseMove, a + QPoint(0, 12), Qt::LeftButton);
    Mouse(QEvent::MouseMove, b, Qt::LeftButton);
    ASSERT_TRUE(tree.IsDragging());
    EXPECT_EQ(tree.m_hDropTarget, closed);
    // Moves the real cursor to the point the synthetic move ended at.
    QCursor::setPos(tree.viewport()->mapToGlobal(b));
    // Held over a collapsed folder, it opens after a few timer ticks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed->isExpanded(); }, 3000));
    // Escape ends the drag and clears the drop target; the file is not moved.
    QTest::keyClick(&tree, Qt::Key_Escape);
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_EQ(tree.m_hDropTarget, nullptr);
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("/m.swf")));
}

TEST_F(OpsTest, WatchedFolderRefreshesOnAChangeOnDisk)
{
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/first")));
    // Must be set before Open so the root folder gets its watch.
    tree.m_bMonitorChanges = true;
    Open(1);
    ASSERT_EQ(tree.m_watches.size(), 1u);
    // The selection is set before the change so the test can check that it survives the refresh.
    tree.setCurrentItem(Top(QStringLiteral("first")));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/appeared")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Top(QStringLiteral("appeared")) != nullptr; }, 5000));
    EXPECT_EQ(tree.GetSelectedPath(), base + QStringLiteral("/first"));  // the selection is kept
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/first/deeper")));  // below: the subtree is watched
    EXPECT_TRUE(QTest::qWaitFor([&] { return Top(QStringLiteral("first"))->childIndicatorPolicy() ==
                                             QTreeWidgetItem::ShowIndicator; },
                                5000));
    // Stopping all watches leaves the list empty.
    tree.StopAllWatches();
    EXPECT_TRUE(tree.m_watches.empty());
}

TEST(TreeWatches, StoppingOneDriveKeepsTheOtherWatching)
{
    TempHome env;
    const QString one = env.root + QStringLiteral("/one"), two = env.root + QStringLiteral("/two");
    ASSERT_TRUE(MakeDir(one) && MakeDir(two) && MakeDir(one + QStringLiteral("/x")) &&
                MakeDir(two + QStringLiteral("/y")));
    // A mount table in fstab form (device, mount point, type, options, two numbers) that adds
    // mounts at `one` and `two`. SetMountTable makes the tree read drives from this file.
    const QString table = env.root + QStringLiteral("/mounts");
    ASSERT_TRUE(Touch(table, "/dev/vda / ext4 rw 0 0\n/dev/sdy1 " + platform::EncodePath(one) + " ext4 rw 0 0\n" +
                                 "/dev/sdx1 " + platform::EncodePath(two) + " ext4 rw 0 0\n"));
    platform::SetMountTable(table);
    TestTree tree;
    tree.m_bMonitorChanges = true;
    // Files are hidden, so only folders are listed.
    tree.SetShowFiles(false);
    tree.expandItem(tree.m_hMyComputerItem);
    QTreeWidgetItem* d1 = Child(tree.m_hMyComputerItem, one);
    QTreeWidgetItem* d2 = Child(tree.m_hMyComputerItem, two);
    ASSERT_TRUE(d1 && d2);
    tree.expandItem(d1);
    tree.expandItem(d2);
    // Each expanded drive gets its own watch.
    ASSERT_EQ(tree.m_watches.size(), 2u);
    tree.collapseItem(d1);
    // Collapsing d1 stops only its watch; d2 keeps watching, as the wait below proves.
    ASSERT_EQ(tree.m_watches.size(), 1u);
    EXPECT_EQ(tree.m_watches[0]->m_nIndex.load(), 0);
    ASSERT_TRUE(MakeDir(two + QStringLiteral("/new")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChildNames(Child(tree.m_hMyComputerItem, two)).contains(QStringLiteral("new")); },
                                5000));
    platform::SetMountTable(QString());
}

TEST_F(OpsTest, OpenAndProperties)
{
    const QString odd = platform::DecodePath("-x \xFF.swf");
    ASSERT_TRUE(Touch(base + u'/' + odd, QByteArray(1234, 'a')));
    Open(1);
    QStringList opened;
    // The hook records the path instead of opening the file; it is removed right after.
    platform::SetOpenHook([&](const QString& p) { opened << p; });
    EXPECT_TRUE(tree.Open(Top(odd)));
    platform::SetOpenHook({});
    ASSERT_EQ(opened.size(), 1);
    // Compared as bytes because the name holds the byte 0xFF.
    EXPECT_EQ(platform::EncodePath(opened[0]), platform::EncodePath(base) + "/-x \xFF.swf");
    tree.m_bAllowOpen = false;
    EXPECT_FALSE(tree.Open(Top(odd)));

    CFilePropertiesDlg dlg(base + u'/' + odd);
    // The byte that is not UTF-8 shows as U+FFFD in the displayed name.
    EXPECT_EQ(dlg.Value(QStringLiteral("Name")), QStringLiteral("-x \uFFFD.swf"));
    // Either digit grouping is accepted, so the check holds in any locale.
    EXPECT_TRUE(dlg.Value(QStringLiteral("Size")).contains(QStringLiteral("1,234 bytes")) ||
                dlg.Value(QStringLiteral("Size")).contains(QStringLiteral("1234 bytes")))
        << qPrintable(dlg.Value(QStringLiteral("Size")));
    EXPECT_EQ(dlg.Value(QStringLiteral("Permissions")), QStringLiteral("rw-r--r--"));
    EXPECT_FALSE(dlg.Value(QStringLiteral("Owner")).isEmpty());
    EXPECT_FALSE(dlg.Value(QStringLiteral("Modified")).isEmpty());
    // A folder reports the kind "Folder".
    EXPECT_EQ(CFilePropertiesDlg(base).Value(QStringLiteral("Kind")), QStringLiteral("Folder"));
}
