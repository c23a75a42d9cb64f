/*
 * Drives a CBrowserPage (folder tree, movie list and splitter bar) inside a private home through
 * real mouse events and selections. The PageTest fixture creates Documents/movies and a shown
 * 900x500 page before each test. The tests check which files the list shows and in what order, the
 * information and signals sent when a movie is chosen, and how non-folder tree nodes and splitter
 * drags change the page. They also check that names with invalid or odd bytes can be listed and
 * opened.
 */
#include "tests/browse/BrowseTestSupport.h"

#include "browse/BrowserPage.h"
#include "browse/SplitterBar.h"
#include "browse/SwfListCtrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>

using namespace browsetest;

namespace {

QStringList ListTexts(const CSwfListCtrl& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// Names of a folder's entries in the order the file system gives them.
QStringList SearchOrder(const QString& folder)
{
    QStringList out;
    // directory_iterator gives entries in the file system's own unsorted order. Names pass through
    // the platform path codec, so they compare with strings built the same way.
    for (const auto& e : std::filesystem::directory_iterator(platform::EncodePath(folder).toStdString()))
        out << platform::DecodePath(QByteArray::fromStdString(e.path().filename().string()));
    return out;
}

class PageTest : public ::testing::Test {
protected:
    // movies must exist before every test; an ASSERT failing in SetUp stops the test. The page is
    // shown so clicks and geometry use real on-screen rectangles.
    void SetUp() override
    {
        movies = env.documents + QStringLiteral("/movies");
        ASSERT_TRUE(MakeDir(movies));
        page.resize(900, 500);
        page.show();
    }
    // Members are built in declaration order, so the environment is redirected before the page
    // exists. They are destroyed in reverse, so the page is gone before the temporary home is
    // deleted.
    TempHome env;
    QString movies;
    CBrowserPage page;
};

}  // namespace

TEST_F(PageTest, ListsMoviesInReverseSearchOrder)
{
    // Only files ending in .swf, in any case, count: c.txt, x.swf.bak, noext and the folder named
    // folder.swf must all be left out.
    for (const char* f : {"b.swf", "a.SWF", "c.txt", "x.swf.bak", "noext"})
        ASSERT_TRUE(Touch(movies + u'/' + QLatin1String(f)));
    ASSERT_TRUE(MakeDir(movies + QStringLiteral("/folder.swf")));
    CSwfListCtrl& list = *page.List();
    list.FillFromFolder(movies + u'/');
    // Prepending while walking in search order yields the reverse order; rows show the stem
    // without its extension, here one letter.
    QStringList expected;
    for (const QString& name : SearchOrder(movies))
        if (name == QStringLiteral("b.swf") || name == QStringLiteral("a.SWF"))
            expected.prepend(name.left(1));
    EXPECT_EQ(ListTexts(list), expected);
    // FileNameAt returns the real file name, keeping the extension's original case.
    EXPECT_EQ(list.FileNameAt(list.row(list.findItems(QStringLiteral("a"), Qt::MatchExactly).value(0))),
              QStringLiteral("a.SWF"));
    // A folder that cannot be read: an empty list, no complaint.
    list.FillFromFolder(movies + QStringLiteral("/missing/"));
    EXPECT_EQ(list.count(), 0);
}

TEST_F(PageTest, OpensAtTheSavedFolderAndChoosingAMovieShowsItsInformation)
{
    ASSERT_TRUE(Touch(movies + QStringLiteral("/film.swf"), SwfHeader(550, 400, 12.0, 300)));
    ASSERT_TRUE(Touch(movies + QStringLiteral("/broken.swf"), "not a movie"));
    // Initialise with a trailing slash selects the folder in the tree, which reports it without
    // the slash, and fills the list; Folder keeps the slash.
    page.Initialise(movies + u'/');
    EXPECT_EQ(page.Tree()->GetSelectedPath(), movies);
    EXPECT_EQ(page.List()->count(), 2);
    EXPECT_EQ(page.Folder(), movies + u'/');

    QSignalSpy info(&page, &CBrowserPage::movieInfoChanged);
    QSignalSpy chosen(&page, &CBrowserPage::movieChosen);
    QSignalSpy play(&page, &CBrowserPage::playRequested);
    // A click at the row's centre goes through the list's own mouse handling instead of setting
    // the current item directly.
    QListWidgetItem* film = page.List()->findItems(QStringLiteral("film"), Qt::MatchExactly).value(0);
    ASSERT_NE(film, nullptr);
    const QRect r = page.List()->visualItemRect(film);
    QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_GE(info.count(), 1);
    // The texts keep their fixed padding, and 12.0 frames per second prints with two decimals;
    // choosing also sets title, path and size and emits movieChosen once.
    EXPECT_EQ(info.last(), (QList<QVariant>{QStringLiteral("Frame: 300"), QStringLiteral("FPS:    12.00"),
                                            QStringLiteral("Size:    550x400")}));
    EXPECT_EQ(page.Title(), QStringLiteral("film"));
    EXPECT_EQ(page.MoviePath(), movies + QStringLiteral("/film.swf"));
    EXPECT_EQ(page.MovieWidth(), 550);
    EXPECT_EQ(page.MovieHeight(), 400);
    ASSERT_EQ(chosen.count(), 1);

    // A double click on the same row requests playback exactly once.
    QTest::mouseDClick(page.List()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(play.count(), 1);

    // A header that cannot be read shows zeros.
    page.List()->setCurrentItem(page.List()->findItems(QStringLiteral("broken"), Qt::MatchExactly).value(0));
    EXPECT_EQ(info.last(), (QList<QVariant>{QStringLiteral("Frame: 0"), QStringLiteral("FPS:    0.00"),
                                            QStringLiteral("Size:    0x0")}));

    // Another folder: the texts and the chosen title are cleared.
    page.Tree()->SetSelectedPath(env.documents);
    // Three null strings clear the labels, and Folder gains the trailing slash.
    EXPECT_EQ(info.last(), (QList<QVariant>{QString(), QString(), QString()}));
    EXPECT_TRUE(page.Title().isEmpty());
    EXPECT_EQ(page.Folder(), env.documents + u'/');
    EXPECT_EQ(page.List()->count(), 0);
}

TEST_F(PageTest, ANodeThatIsNoFolderEmptiesTheList)
{
    ASSERT_TRUE(Touch(movies + QStringLiteral("/film.swf"), SwfHeader(10, 10, 1, 1)));
    page.Initialise(movies);
    ASSERT_EQ(page.List()->count(), 1);
    CTreeFileCtrl* tree = page.Tree();
    // Each pass first refills the list by going through Documents and back to movies, then selects
    // Computer, the root or Network.
    for (QTreeWidgetItem* node : {tree->m_hMyComputerItem, tree->m_hRootItem, tree->m_hNetworkItem}) {
        tree->setCurrentItem(tree->m_hMyDocumentsItem);
        tree->SetSelectedPath(movies);
        ASSERT_EQ(page.List()->count(), 1);
        tree->setCurrentItem(node);
        EXPECT_EQ(page.List()->count(), 0);
        // For these nodes, Folder falls back to "/".
        EXPECT_EQ(page.Folder(), QStringLiteral("/"));
    }
}

TEST_F(PageTest, SplitterDragIsClampedTo200PixelsEachSide)
{
    page.Initialise(QString());
    CSplitterBar* bar = page.Splitter();
    // Sends press, move and release as raw events to the bar. TrackX is read while the button is
    // down and must be 0 after release. The return value is the tracking line's x turned into page
    // coordinates.
    auto drag = [&](int pageX) {
        const QPoint start = bar->rect().center();
        auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, local, bar->mapToGlobal(local), button, buttons, {});
            QApplication::sendEvent(bar, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        const QPoint to = bar->mapFrom(&page, QPoint(pageX, 100));
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        const int trackX = bar->TrackX();
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(bar->TrackX(), 0);
        QApplication::processEvents();
        return page.mapFromGlobal(QPoint(trackX, 0)).x();
    };
    // Moving to x=5 stops at the 200-pixel minimum, and moving to 895 stops at 900 - 200 = 700.
    EXPECT_EQ(drag(5), 200);  // the tracking line stops at the clamp too
    EXPECT_EQ(page.Tree()->width(), 200);
    // The list starts right after the 3-pixel bar, at 203, and fills the rest of the width.
    EXPECT_EQ(page.List()->geometry(), QRect(203, 0, 900 - 203, 500));
    // The bar sits at the tree's right edge, one pixel in from top and bottom: y=1, height 498.
    EXPECT_EQ(page.Splitter()->geometry(), QRect(200, 1, 3, 498));
    EXPECT_EQ(drag(895), 700);
    EXPECT_EQ(page.Tree()->width(), 700);
    drag(420);
    EXPECT_EQ(page.Tree()->width(), 420);
    // The tree keeps its width when the page is resized.
    page.resize(1000, 400);
    EXPECT_EQ(page.Tree()->width(), 420);
    // The list width follows the kept tree width: 1000 - 420 - 3 = 577.
    EXPECT_EQ(page.List()->width(), 1000 - 423);
}

TEST_F(PageTest, HostileNamesAreListedAndRead)
{
    // The folder name is built from raw bytes, with one byte that is not valid UTF-8 and a
    // newline, then decoded through the path codec.
    const QString odd = platform::DecodePath(platform::EncodePath(env.documents) + "/caf\xE9\nfolder");
    ASSERT_TRUE(MakeDir(odd));
    ASSERT_TRUE(Touch(odd + platform::DecodePath("/-m\xFF.swf"), SwfHeader(320, 240, 25, 7)));
    // 251 characters plus ".swf" make a 255-byte name, the usual single-name limit.
    ASSERT_TRUE(Touch(odd + u'/' + QString(251, u'l') + QStringLiteral(".swf"), SwfHeader(1, 1, 1, 1)));
    QSignalSpy info(&page, &CBrowserPage::movieInfoChanged);
    page.Initialise(odd);
    // Paths are compared as encoded bytes, so the check is on what the file system holds.
    EXPECT_EQ(platform::EncodePath(page.Tree()->GetSelectedPath()), platform::EncodePath(odd));
    ASSERT_EQ(page.List()->count(), 2);
    // The list shows the invalid byte as U+FFFD, so the row is found by that text, while MoviePath
    // still yields the original bytes.
    const int row = page.List()->findItems(QStringLiteral("-m\uFFFD"), Qt::MatchExactly).value(0)
                        ? page.List()->row(page.List()->findItems(QStringLiteral("-m\uFFFD"), Qt::MatchExactly)[0])
                        : -1;
    ASSERT_GE(row, 0);
    page.List()->setCurrentRow(row);
    EXPECT_EQ(info.last().value(0).toString(), QStringLiteral("Frame: 7"));
    EXPECT_EQ(platform::EncodePath(page.MoviePath()), platform::EncodePath(odd) + "/-m\xFF.swf");
}
