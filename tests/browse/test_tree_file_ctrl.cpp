/*
 * Checks the folder tree control and the mount and path helpers it uses. TreeTest writes its own
 * mount table of the root, proc and volumes of several file-system types mounted on folders under
 * the temporary root. It points platform::SetMountTable at that table so drive lists are
 * predictable, and TearDown switches back to the real table. Tests set the tree up as the browser
 * does, then check top nodes, shown drives, sorting, reading on expansion, path lookup, removal of
 * vanished folders, colours for compressed and encrypted folders, odd names, and that the path
 * codec loses no byte.
 */
#include "tests/browse/BrowseTestSupport.h"

#include "platform/MountedVolumes.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace browsetest;

namespace {

// A tree over a mount table of our own: the root, and volumes of every type mounted on
// folders of the test's home.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mnt = env.root + QStringLiteral("/mnt");
        for (const char* d : {"usb", "nfs", "ram", "cd", "odd", "my disk"})
            QDir().mkpath(mnt + u'/' + QLatin1String(d));
        const QByteArray m = platform::EncodePath(mnt);
        // Lines follow the /proc/mounts layout: device, mount point, type, options and two
        // numbers; a space inside a mount point is written as \040, as in the "my disk" line.
        QByteArray table = "/dev/vda / ext4 rw 0 0\nproc /proc proc rw 0 0\n";
        table += "/dev/sdz1 " + m + "/usb vfat rw 0 0\n";
        table += "server:/x " + m + "/nfs nfs rw 0 0\n";
        table += "tmpfs " + m + "/ram tmpfs rw 0 0\n";
        table += "/dev/sr0 " + m + "/cd iso9660 ro 0 0\n";
        table += "none " + m + "/odd weirdfs rw 0 0\n";
        table += "/dev/sdy1 " + m + "/my\\040disk ext4 rw 0 0\n";
        table += "/dev/vdb " + m + "/absent ext4 rw 0 0\n";  // mount point that is no folder
        mounts = env.root + QStringLiteral("/mounts");
        ASSERT_TRUE(Touch(mounts, table));
        // From here on, platform code reads this file instead of the real table, until TearDown
        // passes an empty path.
        platform::SetMountTable(mounts);
        tree.resize(400, 600);
        tree.show();
    }
    void TearDown() override { platform::SetMountTable(QString()); }

    // The browser page's set-up.
    void SetUpAsBrowser()
    {
        tree.SetSystemImageList();
        tree.SetShowDesktop(true);
        tree.SetShowNetwork(true);
        // With files hidden, only folders are listed, and whether a folder has subfolders decides
        // if it gets an expand button.
        tree.SetShowFiles(false);
        tree.SetDriveHideFlags(0x35);
        tree.SetFlags(0);
    }

    // Declared first, env redirects the home before the tree is built and outlives the tree.
    TempHome env;
    QString mnt, mounts;
    TestTree tree;
};

}  // namespace

TEST(MountedVolumesTest, ClassifiesByFileSystemAndDevice)
{
    // The root is fixed whatever its device or type, even an optical device. ext4 on a device
    // missing from /dev is still fixed. nfs4, cifs and fuse.sshfs are remote; iso9660 and udf are
    // CD-ROM; tmpfs and ramfs are RAM disks; an unknown type stays unknown.
    struct Row {
        const char* point;
        const char* device;
        const char* fs;
        platform::DriveType type;
    } rows[] = {
        {"/", "overlay", "overlay", platform::DRIVE_FIXED},
        {"/", "/dev/sr0", "iso9660", platform::DRIVE_FIXED},  // the root is always the first fixed drive
        {"/home", "/dev/nosuchdisk1", "ext4", platform::DRIVE_FIXED},
        {"/net", "srv:/e", "nfs4", platform::DRIVE_REMOTE},
        {"/s", "//srv/share", "cifs", platform::DRIVE_REMOTE},
        {"/ssh", "me@host:", "fuse.sshfs", platform::DRIVE_REMOTE},
        {"/media/cd", "/dev/sr0", "iso9660", platform::DRIVE_CDROM},
        {"/media/dvd", "/dev/sr1", "udf", platform::DRIVE_CDROM},
        {"/tmp", "tmpfs", "tmpfs", platform::DRIVE_RAMDISK},
        {"/r", "ramfs", "ramfs", platform::DRIVE_RAMDISK},
        {"/x", "none", "weirdfs", platform::DRIVE_UNKNOWN},
    };
    for (const Row& r : rows)
        EXPECT_EQ(platform::ClassifyMount(QString::fromLatin1(r.point), QString::fromLatin1(r.device),
                                          QString::fromLatin1(r.fs)),
                  r.type)
            << r.point << ' ' << r.fs;
    // The real table: the root comes first and is fixed.
    platform::SetMountTable(QString());
    const auto volumes = platform::MountedVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().mountPoint, QStringLiteral("/"));
    EXPECT_EQ(volumes.front().type, platform::DRIVE_FIXED);
}

TEST_F(TreeTest, BrowserSetUpShowsDesktopDocumentsComputerNetworkAndFixedDrivesOnly)
{
    SetUpAsBrowser();
    // With the desktop shown there is a single top item, the root, whose children are Documents,
    // Computer and Network in that order.
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* desktop = tree.topLevelItem(0);
    EXPECT_EQ(desktop, tree.m_hRootItem);
    ASSERT_EQ(desktop->childCount(), 3);
    EXPECT_EQ(desktop->child(0), tree.m_hMyDocumentsItem);
    EXPECT_EQ(desktop->child(1), tree.m_hMyComputerItem);
    EXPECT_EQ(desktop->child(2), tree.m_hNetworkItem);
    // Documents maps to the temporary home's Documents folder, because HOME was redirected.
    EXPECT_EQ(tree.ItemToPath(tree.m_hMyDocumentsItem), env.documents);

    // usb gets folders differing only in case, a dot-folder and a file, to test listing below a
    // drive.
    for (const char* d : {"b", "A", "B", "a2", ".hidden"})
        ASSERT_TRUE(MakeDir(mnt + QStringLiteral("/usb/") + QLatin1String(d)));
    ASSERT_TRUE(Touch(mnt + QStringLiteral("/usb/file.txt")));
    // Drives are named by full mount point. Only four appear, in mount-point order: "/", "my disk"
    // (decoded from \040), odd and usb. The absent mount point is not among them.
    ExpandByUser(tree, tree.m_hMyComputerItem);
    // Removable, remote, CD-ROM and RAM disks hidden; fixed and untyped shown, in mount-point order.
    EXPECT_EQ(ChildNames(tree.m_hMyComputerItem),
              (QStringList{QStringLiteral("/"), mnt + QStringLiteral("/my disk"), mnt + QStringLiteral("/odd"),
                           mnt + QStringLiteral("/usb")}));

    // Below a drive: folders only, no dot-folders, sorted without regard to case.
    QTreeWidgetItem* usb = Child(tree.m_hMyComputerItem, mnt + QStringLiteral("/usb"));
    ASSERT_NE(usb, nullptr);
    ExpandByUser(tree, usb);
    // Sorting ignores case, and of names equal without case the upper-case one comes first: A, a2,
    // B, b.
    EXPECT_EQ(ChildNames(usb), (QStringList{QStringLiteral("A"), QStringLiteral("a2"), QStringLiteral("B"),
                                           QStringLiteral("b")}));
}

TEST_F(TreeTest, ExpansionRulesAndCollapseRereads)
{
    SetUpAsBrowser();
    const QString base = env.documents + QStringLiteral("/movies");
    ASSERT_TRUE(MakeDir(base));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/only-files")));
    ASSERT_TRUE(Touch(base + QStringLiteral("/only-files/a.swf")));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/nested")));
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/nested/inner")));

    // With true, the selected item's children are present afterwards, so they can be looked up.
    QTreeWidgetItem* movies = tree.SetSelectedPath(base, true);
    ASSERT_NE(movies, nullptr);
    QTreeWidgetItem* onlyFiles = Child(movies, QStringLiteral("only-files"));
    QTreeWidgetItem* nested = Child(movies, QStringLiteral("nested"));
    ASSERT_TRUE(onlyFiles && nested);
    // With files hidden a folder of files has no button; a folder of folders has one.
    EXPECT_EQ(onlyFiles->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    EXPECT_EQ(nested->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(nested->childCount(), 0);  // not read before it is expanded

    // A folder created while its parent is collapsed shows after expanding again.
    ExpandByUser(tree, movies);
    // Collapsing drops the children but keeps the button, so the next expansion reads the folder
    // again.
    tree.collapseItem(movies);
    EXPECT_EQ(movies->childCount(), 0);
    EXPECT_EQ(movies->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    ASSERT_TRUE(MakeDir(base + QStringLiteral("/created-later")));
    ExpandByUser(tree, movies);
    EXPECT_TRUE(ChildNames(movies).contains(QStringLiteral("created-later")));
}

TEST_F(TreeTest, SetSelectedPathAndPathToItem)
{
    SetUpAsBrowser();
    const QString deep = env.documents + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(deep));

    // Below Documents: the Documents node is expanded, not the drive.
    QTreeWidgetItem* b = tree.SetSelectedPath(deep + u'/', false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tree.currentItem(), b);
    EXPECT_EQ(tree.GetSelectedPath(), deep);
    // b's grandparent is Documents: the path runs Documents, a, b rather than through a drive.
    EXPECT_EQ(b->parent()->parent(), tree.m_hMyDocumentsItem);
    EXPECT_TRUE(tree.m_hMyDocumentsItem->isExpanded());
    EXPECT_FALSE(tree.m_hMyComputerItem->isExpanded());
    EXPECT_FALSE(b->isExpanded());

    // A missing component: the walk stops at the last folder that exists, which stays selected.
    EXPECT_EQ(tree.SetSelectedPath(env.documents + QStringLiteral("/a/missing/c"), false), nullptr);
    EXPECT_EQ(tree.GetSelectedPath(), env.documents + QStringLiteral("/a"));

    // Elsewhere: through Computer and the longest mount point that holds the path.
    ASSERT_TRUE(MakeDir(mnt + QStringLiteral("/usb/Program Files")));
    QTreeWidgetItem* pf = tree.SetSelectedPath(mnt + QStringLiteral("/usb/Program Files/"), false);
    ASSERT_NE(pf, nullptr);
    // usb is the longest mount point holding the path, so Program Files hangs directly under the
    // usb drive item.
    EXPECT_EQ(pf->parent(), Child(tree.m_hMyComputerItem, mnt + QStringLiteral("/usb")));
    EXPECT_EQ(tree.PathToItem(mnt + QStringLiteral("/usb/Program Files")), pf);
    // PathToItem gives null for a folder that does not exist.
    EXPECT_EQ(tree.PathToItem(mnt + QStringLiteral("/usb/none")), nullptr);
    // A folder below a hidden (RAM disk) volume is still reached through the root.
    ASSERT_TRUE(MakeDir(mnt + QStringLiteral("/ram/inside")));
    QTreeWidgetItem* inside = tree.SetSelectedPath(mnt + QStringLiteral("/ram/inside"), false);
    ASSERT_NE(inside, nullptr);
    // The RAM disk is hidden from Computer, yet the path is still reached and selected through
    // "/".
    EXPECT_EQ(tree.GetSelectedPath(), mnt + QStringLiteral("/ram/inside"));

    // Two folders that differ only in case: each path finds its own.
    ASSERT_TRUE(MakeDir(env.documents + QStringLiteral("/Case")));
    ASSERT_TRUE(MakeDir(env.documents + QStringLiteral("/case")));
    // Collapsing Documents drops its children first, so each lookup reads the folder anew and has
    // to match case exactly.
    tree.collapseItem(tree.m_hMyDocumentsItem);
    EXPECT_EQ(tree.ItemToPath(tree.SetSelectedPath(env.documents + QStringLiteral("/case"))),
              env.documents + QStringLiteral("/case"));
    EXPECT_EQ(tree.ItemToPath(tree.SetSelectedPath(env.documents + QStringLiteral("/Case"))),
              env.documents + QStringLiteral("/Case"));
}

TEST_F(TreeTest, VanishedFolderIsRemovedWhenSelected)
{
    SetUpAsBrowser();
    ASSERT_TRUE(MakeDir(env.documents + QStringLiteral("/gone")));
    ASSERT_TRUE(MakeDir(env.documents + QStringLiteral("/stays")));
    ASSERT_NE(tree.SetSelectedPath(env.documents + QStringLiteral("/stays")), nullptr);
    QTreeWidgetItem* gone = Child(tree.m_hMyDocumentsItem, QStringLiteral("gone"));
    ASSERT_NE(gone, nullptr);
    // The folder is removed on disk while its item stays in the tree.
    ASSERT_TRUE(QDir(env.documents + QStringLiteral("/gone")).removeRecursively());

    int notified = 0;
    // Counts selectionChanged signals to show that removals still notify.
    QObject::connect(&tree, &CTreeFileCtrl::selectionChanged, [&](QTreeWidgetItem*) { ++notified; });
    tree.setCurrentItem(gone);
    // Selecting the item finds its folder gone, removes the item, and the selection moves
    // elsewhere.
    EXPECT_EQ(ChildNames(tree.m_hMyDocumentsItem), QStringList{QStringLiteral("stays")});
    EXPECT_NE(tree.GetSelectedPath(), env.documents + QStringLiteral("/gone"));

    // The last child going takes the parent's button with it.
    tree.setCurrentItem(tree.m_hMyDocumentsItem);
    ASSERT_TRUE(QDir(env.documents + QStringLiteral("/stays")).removeRecursively());
    // The stays item is selected after its folder is gone, so it is removed the same way as gone.
    tree.setCurrentItem(Child(tree.m_hMyDocumentsItem, QStringLiteral("stays")));
    EXPECT_EQ(tree.m_hMyDocumentsItem->childCount(), 0);
    EXPECT_EQ(tree.m_hMyDocumentsItem->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    EXPECT_GT(notified, 0);
}

namespace {

// Overrides the two attribute queries so that one chosen path reads as compressed and another as
// encrypted, with no file-system attributes involved.
class ColourTree : public TestTree {
public:
    QString compressed, encrypted;
    bool IsCompressed(const QString& path) const override { return path == compressed; }
    bool IsEncrypted(const QString& path) const override { return path == encrypted; }
};

// Pixels of the text drawn mostly in one primary colour (text is anti-aliased).
int countColour(const QImage& image, const QRect& rect, QRgb colour)
{
    // Counts pixels that are clearly blue, or clearly red when colour has no full blue: the chosen
    // channel above 150 and both others below 90. Anti-aliased edges may miss this, but the core
    // of the glyphs meets it.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c(image.pixel(x, y));
            if (qBlue(colour) == 255)
                n += c.blue() > 150 && c.red() < 90 && c.green() < 90;
            else
                n += c.red() > 150 && c.blue() < 90 && c.green() < 90;
        }
    return n;
}

}  // namespace

TEST(TreeColours, CompressedBlueEncryptedRedUnlessSelected)
{
    TempHome env;
    for (const char* d : {"packed", "secret", "plain"})
        ASSERT_TRUE(MakeDir(env.documents + u'/' + QLatin1String(d)));
    ColourTree tree;
    tree.compressed = env.documents + QStringLiteral("/packed");
    tree.encrypted = env.documents + QStringLiteral("/secret");
    // With Documents as the root folder, the three folders become top-level items, children of the
    // invisible root.
    tree.SetRootFolder(env.documents);
    tree.resize(300, 200);
    tree.show();
    // processEvents lets the tree lay out and paint before the viewport is grabbed.
    QApplication::processEvents();

    auto rectOf = [&](const QString& name) { return tree.visualItemRect(Child(tree.invisibleRootItem(), name)); };
    QImage shot = tree.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // More than 5 matching pixels counts as coloured text; the plain folder must have none.
    EXPECT_GT(countColour(shot, rectOf(QStringLiteral("packed")), qRgb(0, 0, 255)), 5);
    EXPECT_GT(countColour(shot, rectOf(QStringLiteral("secret")), qRgb(255, 0, 0)), 5);
    EXPECT_EQ(countColour(shot, rectOf(QStringLiteral("plain")), qRgb(0, 0, 255)), 0);

    // Once packed is selected, its row must show no blue.
    tree.setCurrentItem(Child(tree.invisibleRootItem(), QStringLiteral("packed")));
    shot = tree.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(countColour(shot, rectOf(QStringLiteral("packed")), qRgb(0, 0, 255)), 0);
}

TEST(TreeHostileNames, ShownOnOneLineAndReachable)
{
    TempHome env;
    const QString docs = env.documents;
    // The names cover a byte that is not valid UTF-8, a newline, a leading dash and a
    // 255-character name.
    const QString latin1 = platform::DecodePath(QByteArray("caf\xE9"));
    const QString newline = QStringLiteral("two\nlines");
    const QString dash = QStringLiteral("-rf");
    const QString longName(255, u'n');
    for (const QString& n : {latin1, newline, dash, longName})
        ASSERT_TRUE(MakeDir(docs + u'/' + n)) << qPrintable(platform::DisplayName(n));
    ASSERT_TRUE(MakeDir(docs + u'/' + latin1 + QStringLiteral("/inner")));

    TestTree tree;
    // Only files are hidden; everything else keeps its defaults, and Documents is still a node.
    tree.SetShowFiles(false);
    QTreeWidgetItem* inner = tree.SetSelectedPath(docs + u'/' + latin1 + QStringLiteral("/inner"));
    ASSERT_NE(inner, nullptr);
    // Paths are compared as encoded bytes, so the original byte must survive the walk.
    EXPECT_EQ(platform::EncodePath(tree.GetSelectedPath()),
              platform::EncodePath(docs) + QByteArray("/caf\xE9/inner"));

    QStringList texts = ChildTexts(tree.m_hMyDocumentsItem);
    // Exactly the four folders are direct children of Documents; inner sits one level lower.
    EXPECT_EQ(texts.size(), 4);
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(u'\n'));
    // The invalid byte shows as U+FFFD and the newline as U+240A, so every text stays on one line,
    // while the dash and long names show unchanged.
    EXPECT_TRUE(texts.contains(QStringLiteral("caf\uFFFD")));
    EXPECT_TRUE(texts.contains(QStringLiteral("two\u240Alines")));
    EXPECT_TRUE(texts.contains(dash));
    EXPECT_TRUE(texts.contains(longName));
    // The folder stays reachable through its real path, newline included.
    EXPECT_NE(tree.SetSelectedPath(docs + u'/' + newline), nullptr);
}

TEST(PathCodec, EveryByteSurvivesTheRoundTrip)
{
    // all holds every byte from 1 to 255; zero is left out because a path cannot hold it.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    // Cases include valid UTF-8, a lone high byte, an encoded surrogate, an overlong form, a
    // cut-off sequence and the full byte range; each must come back byte for byte.
    const QByteArray cases[] = {QByteArray("plain"), QByteArray("caf\xC3\xA9"), QByteArray("caf\xE9"),
                                QByteArray("\xF0\x9F\x8E\xAC film"), QByteArray("\xED\xA0\x80 surrogate"),
                                QByteArray("\xC0\xAF overlong"), QByteArray("cut \xE2\x82"), all};
    for (const QByteArray& c : cases)
        EXPECT_EQ(platform::EncodePath(platform::DecodePath(c)), c) << c.toHex().constData();
    // Valid UTF-8 decodes to the normal character.
    EXPECT_EQ(platform::DecodePath("caf\xC3\xA9"), QStringLiteral("caf\u00E9"));
    // DisplayName shows the invalid byte as U+FFFD and the tab as U+2409.
    EXPECT_EQ(platform::DisplayName(platform::DecodePath("a\xFF\tb")), QStringLiteral("a\uFFFD\u2409b"));
}
