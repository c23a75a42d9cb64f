/*
 * Tests link opening and the link label. FakeDesktop swaps in recording fakes for the open-URL and
 * start-program services for the length of a scope, so OpenLink can be checked without a browser.
 * OpenLink asks the desktop to open the target first. If that fails, it starts the fallback
 * command template with the target as one argument. It returns a value above 32 on success, or an
 * error code that OpenErrorText turns into a message. The CLinkLabel tests check how Subclass sets
 * up text, font, tooltip, cursor and size, and how a click updates the visited state and colour.
 */
#include "ui/LinkLabel.h"
#include "ui/OpenLink.h"
#include "ui/SysColors.h"

#include "res/Resources.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Records what OpenLink asks of the desktop; each service answers as told.
struct FakeDesktop {
    // The fake services' answers, changed by tests between calls; a URL does not open unless
    // urlOpens is set.
    bool urlOpens = false;
    bool programStarts = true;
    QStringList openedUrls;
    QStringList started;  // program and arguments of the last start
    // The services installed before this fake, put back by the destructor at the end of the scope.
    LinkOpenerServices previous;

    FakeDesktop(const QString& fallbackTemplate = QStringLiteral("xdg-open"))
    {
        LinkOpenerServices s;
        s.openUrl = [this](const QUrl& url) {
            openedUrls << url.toString();
            return urlOpens;
        };
        s.startDetached = [this](const QString& program, const QStringList& args) {
            started = QStringList{program} + args;
            return programStarts;
        };
        s.fallbackTemplate = fallbackTemplate;
        // The lambdas capture this, so the object must stay in place while installed;
        // SetLinkOpenerServices returns the services it replaces.
        previous = SetLinkOpenerServices(s);
    }
    ~FakeDesktop() { SetLinkOpenerServices(previous); }
};


}  // namespace

TEST(OpenLink, CommandTemplatesBecomeArgumentVectors)
{
    struct Case {
        const char* tmpl;
        QStringList argv;
    } cases[] = {
        {"\"/opt/web browser/run\" -nohome \"%1\"", {"/opt/web browser/run", "-nohome", "http://x/a b"}},
        {"viewer %1 --tail", {"viewer", "http://x/a b"}},
        {"viewer --new", {"viewer", "--new", "http://x/a b"}},
    };
    // A quoted program path stays one argument, and %1 becomes the target as one argument even
    // with spaces. Text after %1 is dropped, and a template without %1 gets the target appended.
    for (const Case& c : cases)
        EXPECT_EQ(OpenCommandFromTemplate(QString::fromUtf8(c.tmpl), QStringLiteral("http://x/a b")), c.argv) << c.tmpl;

    // Shell characters in the target stay inside its one argument.
    const QString hostile = QStringLiteral("http://x/\"; rm -rf ~; echo \"");
    // Quotes and semicolons in the target remain inside its single argument.
    EXPECT_EQ(OpenCommandFromTemplate(QStringLiteral("xdg-open"), hostile), (QStringList{"xdg-open", hostile}));
}

TEST(OpenLink, DesktopFirstThenTheOpenerWithOneArgument)
{
    {
        FakeDesktop desktop;
        desktop.urlOpens = true;
        // A result above 32 means success; when the desktop opens the URL, no program is started.
        EXPECT_GT(OpenLink(QStringLiteral("https://orbelin.example/download.html")), 32);
        EXPECT_EQ(desktop.openedUrls, QStringList{QStringLiteral("https://orbelin.example/download.html")});
        EXPECT_TRUE(desktop.started.isEmpty());
    }
    {
        FakeDesktop desktop;
        EXPECT_GT(OpenLink(QStringLiteral("https://orbelin.example/a?b=1&c=2")), 32);
        // With the desktop refusing, the fallback xdg-open gets the URL, query string and all, as
        // its one argument.
        EXPECT_EQ(desktop.started, (QStringList{"xdg-open", "https://orbelin.example/a?b=1&c=2"}));
    }
    {
        FakeDesktop desktop;
        desktop.programStarts = false;
        // When both services fail the result is 2, the code OpenErrorText describes as file not
        // found.
        EXPECT_EQ(OpenLink(QStringLiteral("https://orbelin.example/")), 2);
    }
    {
        // A file name that looks like an option reaches the opener as an absolute path.
        const QString dir = tessaly::test::MakeTempDir("openlink");
        const QString file = dir + QStringLiteral("/-page.htm");
        ASSERT_TRUE(tessaly::test::WriteFile(file, "<p>x</p>"));
        FakeDesktop desktop;
        const QString cwd = QDir::currentPath();
        // The relative name is resolved against the current folder, which is switched here and
        // restored before the checks.
        QDir::setCurrent(dir);
        EXPECT_GT(OpenLink(QStringLiteral("-page.htm")), 32);
        QDir::setCurrent(cwd);
        ASSERT_EQ(desktop.started.size(), 2);
        // Passed as an absolute path, so the argument begins with the folder rather than the
        // leading '-'.
        EXPECT_EQ(desktop.started[1], file);
        QDir(dir).removeRecursively();
    }
}

TEST(OpenLink, ErrorTexts)
{
    InstallTranslations(QLocale(QLocale::English));
    // Texts come from the English table behind an "Open link " prefix; unknown codes, negative
    // ones included, show their number in an Unknown Error text.
    EXPECT_EQ(OpenErrorText(2), QStringLiteral("Open link The specified file was not found."));
    EXPECT_EQ(OpenErrorText(26), QStringLiteral("Open link A sharing violation occurred. "));
    EXPECT_EQ(OpenErrorText(30), QStringLiteral("Open link The DDE transaction could not\nbe completed because other "
                                                 "DDE transactions\nwere being processed."));
    EXPECT_EQ(OpenErrorText(31), QStringLiteral("Open link There is no application associated\nwith the given filename extension."));
    EXPECT_EQ(OpenErrorText(1234), QStringLiteral("Open link Unknown Error (1234) occurred."));
    EXPECT_EQ(OpenErrorText(-7), QStringLiteral("Open link Unknown Error (-7) occurred."));
}

struct LinkFixture : ::testing::Test {
    QWidget parent;
    // Owned by parent through the Qt parent.
    CLinkLabel* label = new CLinkLabel(&parent);
    void SetUp() override
    {
        parent.resize(400, 200);
        label->setGeometry(100, 50, 200, 40);
    }
};

TEST_F(LinkFixture, EmptyTextShowsTheAddressAndTextAloneIsTheAddress)
{
    // With no text set, Subclass shows the URL as the text and sets the underline, a URL tooltip
    // and the pointing-hand cursor.
    label->SetURL(QStringLiteral("https://orbelin.example/"));
    label->Subclass();
    EXPECT_EQ(label->text(), QStringLiteral("https://orbelin.example/"));
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->toolTip(), QStringLiteral("https://orbelin.example/"));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    // Given text and no URL, the text becomes the URL.
    CLinkLabel other(QStringLiteral("https://text.example/"), &parent);
    other.Subclass();
    EXPECT_EQ(other.GetURL(), QStringLiteral("https://text.example/"));
}

TEST_F(LinkFixture, AutoSizeKeepsTheRightEdgeOrTheCentre)
{
    label->setText(QStringLiteral("Download"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Subclass shrinks the label to its single-line text size inside the 100, 50, 200, 40 box.
    // Right alignment keeps the right edge at 100 + 200 - 1 = 299, and vertical centring gives y =
    // 50 + (40 - h) / 2, which is 61 for a 17-pixel-high text.
    label->Subclass();
    const QFontMetrics fm(label->font());
    const QSize text = fm.size(Qt::TextSingleLine, QStringLiteral("Download"));
    EXPECT_EQ(label->geometry().right(), 299);
    EXPECT_EQ(label->width(), text.width());
    EXPECT_EQ(label->height(), text.height());
    EXPECT_EQ(label->y(), 50 + (40 - text.height()) / 2);

    CLinkLabel centred(QStringLiteral("Download"), &parent);
    centred.setGeometry(100, 50, 200, 40);
    centred.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    centred.Subclass();
    // Horizontal centring gives x = 100 + (200 - w) / 2, and top alignment keeps y at 50.
    EXPECT_EQ(centred.x(), 100 + (200 - text.width()) / 2);
    EXPECT_EQ(centred.y(), 50);
}

TEST_F(LinkFixture, HoverColourMinusOneFollowsTheHighlight)
{
    // SetLinkColors is called again after the palette change, and the hover colour then follows
    // the new highlight; the saved palette is restored afterwards.
    label->SetLinkColors(QColor(100, 0, 0), QColor(20, 20, 255));
    EXPECT_EQ(label->HoverColor(), GetSysColor(COLOR_HIGHLIGHT));
    QPalette pal = QApplication::palette();
    const QPalette saved = pal;
    pal.setColor(QPalette::Highlight, QColor(1, 2, 3));
    QApplication::setPalette(pal);
    label->SetLinkColors(QColor(100, 0, 0), QColor(20, 20, 255));
    EXPECT_EQ(label->HoverColor(), QColor(1, 2, 3));
    QApplication::setPalette(saved);
}

TEST_F(LinkFixture, ClickSetsVisitedAndAFailedClickClearsIt)
{
    FakeDesktop desktop;
    desktop.urlOpens = true;
    label->SetURL(QStringLiteral("https://orbelin.example/"));
    label->Subclass();
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // A click whose URL opens marks the label visited and draws it in (0, 255, 0).
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(label->GetVisited());
    EXPECT_EQ(label->CurrentColor(), QColor(0, 255, 0));

    desktop.urlOpens = false;
    desktop.programStarts = false;
    QString shown;
    // The failed click shows a modal message box; the zero-delay timer reads its text and closes
    // it, so mouseClick can return.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(label->GetVisited());
    // A failed open clears visited and uses (230, 238, 28), and the box shows the error text for
    // code 2.
    EXPECT_EQ(label->CurrentColor(), QColor(230, 238, 28));
    EXPECT_EQ(shown, OpenErrorText(2));
}
