/*
 * Tests the markup text control and its colour parser. Each fixture test sets markup through
 * show(), which assigns the text, forces a layout and returns the styled runs. Tests then check
 * run text, font, colour and position, the horizontal rules, the link rectangles and targets, and
 * pixels of a grabbed image. The parent widget is shown and exposed before any test runs, so
 * layout and painting use real font metrics. Link clicks go through link opener services that the
 * test replaces and then restores.
 */
#include "ui/ColorSpecs.h"
#include "ui/MarkupStatic.h"
#include "ui/OpenLink.h"
#include "ui/SysColors.h"

#include "platform/PostedMessage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The view is created in its member initialiser with the parent, which is declared first and so
// already exists. The parent owns the view and deletes it when the fixture is destroyed.
struct MarkupFixture : ::testing::Test {
    QWidget parent;
    CMarkupStatic* view = new CMarkupStatic(&parent);

    void SetUp() override
    {
        parent.resize(420, 300);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        view->setFont(f);
        view->setGeometry(10, 10, 400, 280);
        parent.show();
        // An ASSERT in SetUp ends the test early if the window never becomes exposed, so no test
        // measures or grabs an unshown widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // Setting the text alone only marks the view dirty. LayoutIfDirty builds the runs, rules and
    // link rectangles that the tests read. Tests that keep the result with plain auto take a copy.
    const std::vector<CMarkupStatic::Run>& show(const QString& text)
    {
        view->SetWindowText(text);
        view->LayoutIfDirty();
        return view->GetRuns();
    }

    // Used where the way the text is split into runs does not matter, only the characters that
    // come out.
    static QString joined(const std::vector<CMarkupStatic::Run>& runs)
    {
        QString all;
        for (const auto& r : runs)
            all += r.text;
        return all;
    }
};

}  // namespace

// Names match without regard to case. Hex needs all six digits, and decimal triples are accepted.
// Anything unparsed or empty falls back to black.
TEST(ColorSpec, StringsGiveColours)
{
    const QColor tomato(255, 99, 71);
    EXPECT_EQ(CColorSpec(QStringLiteral("Tomato")).GetColor(), tomato);
    EXPECT_EQ(CColorSpec(QStringLiteral("tomato")).GetColor(), tomato);
    EXPECT_EQ(CColorSpec(QStringLiteral("#FF6347")).GetColor(), tomato);
    EXPECT_EQ(CColorSpec(QStringLiteral("255,99,71")).GetColor(), tomato);
    // Each decimal part keeps only its low byte: 511 gives 255 and 355 - 256 gives 99, while the
    // missing third part gives 0.
    EXPECT_EQ(CColorSpec(QStringLiteral("511,355")).GetColor(), QColor(255, 99, 0));  // low bytes, blue missing
    EXPECT_EQ(CColorSpec(QStringLiteral("#F00")).GetColor(), QColor(Qt::black));
    EXPECT_EQ(CColorSpec(QStringLiteral("NoSuchColour")).GetColor(), QColor(Qt::black));
    EXPECT_EQ(CColorSpec(QString()).GetColor(), QColor(Qt::black));
    EXPECT_EQ(CColorSpec(QStringLiteral("YellowGreen")).GetColor(), QColor(0x8B, 0xCD, 0x32));
    const CColorSpec face(QStringLiteral("BtnFace"));
    EXPECT_TRUE(face.IsSystemColor());
    // A named system colour is stored as a flag bit plus an index, not as RGB. The colour is
    // looked up on each GetColor call.
    EXPECT_EQ(face.Value(), CColorSpec::kSystemBit | 15u);
    EXPECT_EQ(face.GetColor(), GetSysColor(COLOR_BTNFACE));
}

TEST_F(MarkupFixture, EntitiesAreCharactersNeverTags)
{
    // The decoded angle brackets become plain characters, so "<B>" here never switches on bold.
    auto runs = show(QStringLiteral("&lt;B&gt;x"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, QStringLiteral("<B>x"));
    EXPECT_EQ(runs[0].font.weight(), QFont::Normal);

    // Placeholder codes that equal control characters (10, 13) do not break lines.
    runs = show(QStringLiteral("a&gt;b&micro;c &copy;&euro;&trade;&bull;&nbsp;&sup2;"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, QStringLiteral("a>b\u00b5c \u00a9\u20ac\u2122\u2022 \u00b2"));

    // Entity names are case-sensitive.
    EXPECT_EQ(joined(show(QStringLiteral("&AMP; &amp;"))), QStringLiteral("&AMP; &"));
}

TEST_F(MarkupFixture, LoneAngleAndUnknownTagsAreText)
{
    EXPECT_EQ(joined(show(QStringLiteral("a < b"))), QStringLiteral("a < b"));
    // The unknown tag stays as visible text split over two runs, and the following known tag still
    // takes effect.
    const auto& runs = show(QStringLiteral("<x><B>bold"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text + runs[1].text, QStringLiteral("<x>"));
    EXPECT_EQ(runs[1].font.weight(), QFont::Normal);
    EXPECT_EQ(runs[2].text, QStringLiteral("bold"));
    EXPECT_EQ(runs[2].font.weight(), QFont::Bold);
}

TEST_F(MarkupFixture, NestedBoldCountsAndNeverGoesBelowZero)
{
    // Tags count depth and either case counts. <B><b> gives depth 2, the first </B> leaves 1 so
    // "two" is still bold, the second gives 0, and the extra </B> stays at 0. <i> then adds italic
    // without bold.
    const auto& runs = show(QStringLiteral("<B><b>one</B>two</B>three</B><i>four"));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].font.weight(), QFont::Bold);
    EXPECT_EQ(runs[1].font.weight(), QFont::Bold);
    EXPECT_EQ(runs[2].font.weight(), QFont::Normal);
    EXPECT_EQ(runs[3].font.weight(), QFont::Normal);
    EXPECT_TRUE(runs[3].font.italic());
}

TEST_F(MarkupFixture, FontColoursByNameHashAndNumbers)
{
    // Six runs, one per FONT span plus the trailing "f". BGCOLOR sets a run background
    // independently of COLOR.
    const auto& runs = show(QStringLiteral("<FONT COLOR=\"Tomato\">a</FONT><FONT COLOR=\"#FF6347\">b</FONT>"
                                           "<FONT COLOR=\"255,99,71\" BGCOLOR=\"Navy\">c</FONT>"
                                           "<FONT COLOR=\"#F00\">d</FONT><FONT COLOR=\"BtnFace\">e</FONT>f"));
    ASSERT_EQ(runs.size(), 6u);
    const QColor tomato(255, 99, 71);
    EXPECT_EQ(runs[0].color, tomato);
    EXPECT_EQ(runs[1].color, tomato);
    EXPECT_EQ(runs[2].color, tomato);
    EXPECT_EQ(runs[2].background, QColor(0, 0, 128));
    EXPECT_EQ(runs[3].color, QColor(Qt::black));
    EXPECT_EQ(runs[4].color, GetSysColor(COLOR_BTNFACE));
    // Text after </FONT> returns to the control's own text colour and does not keep the last
    // colour.
    EXPECT_EQ(runs[5].color, GetSysColor(COLOR_WINDOWTEXT));  // back to the control's colour

    // A system colour is read when the text is laid out.
    QPalette pal = QApplication::palette();
    // The application palette is saved so later tests see the original button colour again.
    const QPalette saved = pal;
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    QApplication::setPalette(pal);
    EXPECT_EQ(show(QStringLiteral("<FONT COLOR=\"BtnFace\">e</FONT>"))[0].color, QColor(10, 20, 30));
    QApplication::setPalette(saved);
}

TEST_F(MarkupFixture, FontSizeFaceAndCode)
{
    // With the fixture's 13-pixel font, SIZE 4 gives 17 pixels, BIG and SMALL give one pixel more
    // and less, and text after the closing tags is back at 13.
    const auto& runs = show(QStringLiteral("<FONT SIZE=\"4\" FACE=\"DejaVu Serif\">big</FONT>"
                                           "<BIG>b</BIG><SMALL>s</SMALL><CODE>mono</CODE>n"));
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].font.pixelSize(), 17);
    EXPECT_EQ(runs[0].font.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(runs[1].font.pixelSize(), 14);
    EXPECT_EQ(runs[2].font.pixelSize(), 12);
    EXPECT_EQ(runs[3].font.family(), QStringLiteral("Courier New"));
    EXPECT_EQ(runs[4].font.pixelSize(), 13);
}

TEST_F(MarkupFixture, RuleThicknessComesFromItsOwnTagOnly)
{
    show(QStringLiteral("above<HR SIZE=5>below"));
    ASSERT_EQ(view->GetRules().size(), 1u);
    EXPECT_EQ(view->GetRules()[0].width, 5);
    // The rule is five pixels thick in the picture.
    const QImage img = view->grab().toImage();
    const int y = view->GetRules()[0].y;
    const QRgb ink = view->GetRules()[0].color.rgb();
    int thick = 0;
    for (int row = y - 3; row < y + 10; ++row)
        thick += (img.pixel(200, row) | 0xFF000000) == (ink | 0xFF000000);
    EXPECT_EQ(thick, 5);

    // SIZE=9 here follows the closed tag, so it is ordinary text and the rule keeps its default
    // thickness of 2.
    show(QStringLiteral("above<HR>SIZE=9 below"));
    ASSERT_EQ(view->GetRules().size(), 1u);
    EXPECT_EQ(view->GetRules()[0].width, 2);
    show(QStringLiteral("a<HR SIZE=\"3\">b"));  // quotes are not removed: no rule drawn
    EXPECT_TRUE(view->GetRules().empty());
}

TEST_F(MarkupFixture, PiecesContinueAndWordsWrapToTheLeftEdge)
{
    auto runs = show(QStringLiteral("<B>ab</B>cd"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].pos.y(), runs[1].pos.y());
    // The second run starts exactly where "ab" ends in the first run's bold font, with no added
    // gap.
    EXPECT_EQ(runs[1].pos.x(), QFontMetrics(runs[0].font).horizontalAdvance(QStringLiteral("ab")));

    // At 90 pixels wide no two of the words fit on one line, so each word starts a new line at x =
    // 0.
    view->resize(90, 200);
    runs = show(QStringLiteral("one two three four"));
    ASSERT_GE(runs.size(), 2u);
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].pos.x(), 0);
        EXPECT_GT(runs[i].pos.y(), runs[i - 1].pos.y());
    }
    EXPECT_EQ(joined(runs).simplified(), QStringLiteral("one two three four"));

    // A word wider than the control gets a line of its own.
    runs = show(QStringLiteral("a Supercalifragilisticexpialidocious b"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].text.trimmed(), QStringLiteral("Supercalifragilisticexpialidocious"));
    EXPECT_EQ(runs[1].pos.x(), 0);
    EXPECT_GT(runs[2].pos.y(), runs[1].pos.y());
}

TEST_F(MarkupFixture, LineBreaksAndCentring)
{
    const auto& runs = show(QStringLiteral("first<BR><CENTER>mid</CENTER>"));
    ASSERT_EQ(runs.size(), 3u);  // "first", the break's blank, "mid"
    EXPECT_GT(runs[2].pos.y(), runs[0].pos.y());
    const int w = QFontMetrics(runs[2].font).horizontalAdvance(QStringLiteral("mid"));
    // Centring uses the integer midpoint: with the 400-pixel width, x = (400 - w) / 2.
    EXPECT_EQ(runs[2].pos.x(), (view->width() - w) / 2);
}

TEST_F(MarkupFixture, UnclosedTagsStillEndTheLayout)
{
    // Each string ends inside a tag or attribute. The layout must still finish and clear the dirty
    // flag instead of waiting for more input.
    for (const char* text : {"a<FONT COLOR=\"Red\"", "a<A HREF=\"http://x", "a<HR SIZE=3", "<FONT", "<A HREF=", "<"}) {
        view->SetWindowText(QString::fromUtf8(text));
        view->LayoutIfDirty();
        EXPECT_FALSE(view->IsDirty()) << text;
    }
}

TEST_F(MarkupFixture, TextColourChangeWaitsForTheNextText)
{
    // Run colours are fixed when text is laid out. A later SetTextColor returns the previous
    // colour but leaves the painted picture unchanged until new text is shown.
    view->SetTextColor(QColor(0, 200, 0));
    show(QStringLiteral("<B>XXXXXXXXXX</B>"));
    const QImage before = view->grab().toImage();
    EXPECT_EQ(view->SetTextColor(QColor(200, 0, 0)), QColor(0, 200, 0));
    view->repaint();
    EXPECT_EQ(view->grab().toImage(), before);
    EXPECT_EQ(show(QStringLiteral("<B>XXXXXXXXXX</B>"))[0].color, QColor(200, 0, 0));
}

TEST_F(MarkupFixture, TransparentShowsWhatIsUnder)
{
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 255));
    parent.setPalette(pal);
    view->SetBkColor(QColor(0, 0, 90));
    show(QStringLiteral("<FONT BGCOLOR=\"Yellow\">text</FONT>"));
    // Point (300, 200) lies below the text, so it shows the control's own background rather than
    // the yellow run background.
    QImage img = parent.grab(view->geometry()).toImage();
    EXPECT_EQ(img.pixel(300, 200) | 0xFF000000, qRgb(0, 0, 90));

    // When transparent, the control paints no background, so the parent's magenta shows through.
    // Runs also drop their BGCOLOR background.
    view->SetTransparent(true);
    show(QStringLiteral("<FONT BGCOLOR=\"Yellow\">text</FONT>"));
    img = parent.grab(view->geometry()).toImage();
    EXPECT_EQ(img.pixel(300, 200) | 0xFF000000, qRgb(255, 0, 255));
    EXPECT_FALSE(view->GetRuns()[0].background.isValid());
}

TEST_F(MarkupFixture, LinksRecordTheirTargetAndOpenOnClick)
{
    const auto& runs = show(QStringLiteral("see <A HREF=\"https://orbelin.example/\">home</A> or "
                                           "<A HREF=\"APP:Refresh\">refresh</A>"));
    // Targets are kept in the order the links appear, and each link has one rectangle. runs[1] is
    // "home", after the plain "see ".
    ASSERT_EQ(view->GetLinkTargets(), (QStringList{"https://orbelin.example/", "APP:Refresh"}));
    ASSERT_EQ(view->GetLinkRects().size(), 2u);
    ASSERT_GE(runs.size(), 2u);
    const QRect first = view->GetLinkRects()[0];
    EXPECT_EQ(first.left(), runs[1].pos.x());

    QStringList opened;
    // The fake opener records each URL it is asked to open and refuses any process start, so no
    // real browser or program is launched.
    LinkOpenerServices fake;
    fake.openUrl = [&](const QUrl& url) {
        opened << url.toString();
        return true;
    };
    fake.startDetached = [](const QString&, const QStringList&) { return false; };
    const LinkOpenerServices saved = SetLinkOpenerServices(fake);

    // A move over the link's centre makes the control track the hovered link and switch to the
    // pointing hand cursor before the click.
    QMouseEvent move(QEvent::MouseMove, QPointF(first.center()), view->mapToGlobal(QPointF(first.center())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_TRUE(view->IsOverLink());
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(view, Qt::LeftButton, {}, first.center());
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://orbelin.example/")});

    // In-program commands go to their window, never to the desktop.
    struct Target : QObject {
        unsigned got = 0;
        bool event(QEvent* e) override
        {
            if (const auto* m = platform::AsMessage(e)) {
                got = m->message;
                return true;
            }
            return QObject::event(e);
        }
    } target;
    // Registers a named command that posts message 0x0401 to the target object. Clicking the
    // second link delivers that message, and the opener list stays at one entry.
    view->AddAppCommand(&target, 0x0401, 7, QStringLiteral("refresh"));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->GetLinkRects()[1].center());
    EXPECT_EQ(target.got, 0x0401u);
    EXPECT_EQ(opened.size(), 1);
    SetLinkOpenerServices(saved);
}
