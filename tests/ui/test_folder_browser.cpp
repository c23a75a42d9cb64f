/*
 * Tests CFolderBrowser: its static status-line shortening, its default title and flags, and real
 * modal runs. In each run, a zero-delay timer reads the status text and then accepts or rejects
 * the dialog from inside DoModal's event loop.
 */
#include "ui/FolderBrowser.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

TEST(FolderBrowser, StatusTextIsCutAfter35Characters)
{
    // 35 characters pass through unchanged; a 36th turns the text into the first 35 plus "...".
    const QString exact(35, u'a');
    EXPECT_EQ(CFolderBrowser::StatusText(exact), exact);
    const QString longer = exact + u'b';
    EXPECT_EQ(CFolderBrowser::StatusText(longer), exact + QStringLiteral("..."));
    EXPECT_EQ(CFolderBrowser::StatusText(QString()), QString());
}

TEST(FolderBrowser, DefaultsAndFlags)
{
    CFolderBrowser browser(QStringLiteral("/tmp"), QString(), 0x1);
    EXPECT_EQ(browser.GetTitle(), QStringLiteral("Current Selection"));
    // BIF_STATUSTEXT is added to whatever flags the caller passes.
    EXPECT_EQ(browser.GetFlags(), 0x1u | CFolderBrowser::BIF_STATUSTEXT);
}

TEST(FolderBrowser, ShowsInitialFolderAndReturnsTheChoice)
{
    const QString root = tessaly::test::MakeTempDir("folderbrowser");
    ASSERT_FALSE(root.isEmpty());
    const QString deep = root + QStringLiteral("/a-folder-with-a-rather-long-name-for-the-status-line");
    ASSERT_TRUE(QDir().mkpath(deep));

    CFolderBrowser browser(deep, QStringLiteral("Please choose the output folder:"));
    QString statusWhileOpen;
    // The timer fires only once DoModal's event loop is running, so the dialog exists by then;
    // accept is invoked through the meta-object system as a slot.
    QTimer::singleShot(0, [&] {
        statusWhileOpen = browser.GetStatusText();
        if (QFileDialog* dialog = browser.GetDialog())
            QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(browser.DoModal(), CFolderBrowser::IDOK);
    EXPECT_EQ(statusWhileOpen, CFolderBrowser::StatusText(deep));
    EXPECT_TRUE(statusWhileOpen.endsWith(QStringLiteral("...")));
    // Compared as canonical paths, since these resolve symbolic links in the temporary folder's
    // path.
    EXPECT_EQ(QDir(browser.GetSelectedPath()).canonicalPath(), QDir(deep).canonicalPath());

    CFolderBrowser cancelled(root);
    QTimer::singleShot(0, [&] {
        if (QFileDialog* dialog = cancelled.GetDialog())
            dialog->reject();
    });
    EXPECT_EQ(cancelled.DoModal(), CFolderBrowser::IDCANCEL);
    QDir(root).removeRecursively();
}
