/*
 * Tests CImageButtonBar with a 40 by 10 synthetic bitmap whose columns and looks each have their
 * own colour, so a grabbed pixel shows which look and which source column was drawn. BarFixture
 * creates the bar with three items and four looks, points notifications at a Receiver, shows the
 * window, and sends synthetic mouse events straight to the bar. A click posts a message that stays
 * queued until deliver() flushes it, so tests call deliver() before looking at the recorded
 * clicks.
 */
#include "ui/ImageButtonBar.h"

#include "platform/PostedMessage.h"
#include "res/Resources.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <vector>

namespace {

class Receiver : public QObject {
public:
    std::vector<std::uintptr_t> clicks;
    unsigned lastMessage = 0;

protected:
    // Each posted message that AsMessage recognises is recorded: its message number and its
    // wParam, which the tests expect to carry the clicked item's id.
    void customEvent(QEvent* e) override
    {
        if (const auto* m = platform::AsMessage(e)) {
            lastMessage = m->message;
            clicks.push_back(m->wParam);
        }
    }

private:
    platform::MessageReceiver m_receiver{this};
};

// A 40 x 10 picture whose column i has its own colour, tinted per look.
QPixmap columns(int look)
{
    // Red rises with the column (x * 6, at most 234 at x 39), blue falls with it, and green is
    // look * 60. So no two columns match, and at the same column no two looks match.
    QImage img(40, 10, QImage::Format_RGB32);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 10; ++y)
            img.setPixel(x, y, qRgb(x * 6, look * 60, 255 - x * 6));
    return QPixmap::fromImage(img);
}

// Each row is the enabled flag, id, x, y, width, height and tooltip string id. The buttons cover x
// 0 to 9, 10 to 19 and 20 to 29, leaving 30 to 39 as plain bar, and id 13 starts disabled.
const ImageBarItem kItems[] = {
    {1, 11, 0, 0, 10, 10, 32795},
    {1, 12, 10, 0, 10, 10, 32796},
    {0, 13, 20, 0, 10, 10, 32797},
};

struct BarFixture : ::testing::Test {
    QWidget window;
    // Owned by window through the Qt parent, so it is deleted with it.
    CImageButtonBar* bar = new CImageButtonBar(&window);
    Receiver receiver;

    void SetUp() override
    {
        // The look order is normal, hot, pressed, disabled: the tests compare hot pixels with
        // columns(1), pressed with columns(2) and disabled with columns(3).
        const QPixmap looks[4] = {columns(0), columns(1), columns(2), columns(3)};
        ASSERT_TRUE(bar->Create(3, kItems, looks));
        // Clicks go to receiver as message 1224.
        bar->SetNotify(&receiver, 1224);
        bar->setGeometry(0, 0, 40, 10);
        window.resize(100, 20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void mouse(QEvent::Type type, QPoint pos)
    {
        // Press and move report the left button held, and release reports none. The button that
        // changed is left for press and release, and none for a move.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent ev(type, QPointF(pos), bar->mapToGlobal(QPointF(pos)), button,
                       type == QEvent::MouseMove && bar->IsTracking() ? Qt::MouseButtons(Qt::LeftButton) : held,
                       Qt::NoModifier);
        QApplication::sendEvent(bar, &ev);
    }

    // Delivers the queued posted messages to receiver now, so the checks that follow see them.
    void deliver() { QCoreApplication::sendPostedEvents(&receiver); }
    // Converted to RGB32, so pixel values compare directly with columns().
    QImage picture() { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

}  // namespace

TEST_F(BarFixture, WideBarStretchesColumnWMinus6AndShowsTheRightEnd)
{
    // Item 13 is enabled first, so columns 20 to 29 come from the normal look instead of the
    // disabled one.
    bar->SetItemEnabled(13, true);  // all looks normal
    bar->resize(70, 10);
    const QImage img = picture();
    const QImage normal = columns(0).toImage().convertToFormat(QImage::Format_RGB32);
    // At 70 wide, x 0 to 33 copy the bitmap, x 34 to 63 repeat column 34 (40 - 6), and from x 64
    // on, x - 30 maps back to the bitmap's last six columns. For example, x 69 shows column 39.
    for (int x = 0; x < 34; ++x)
        EXPECT_EQ(img.pixel(x, 5), normal.pixel(x, 5)) << "x=" << x;
    for (int x = 34; x < 64; ++x)
        EXPECT_EQ(img.pixel(x, 5), normal.pixel(34, 5)) << "x=" << x;
    for (int x = 64; x < 70; ++x)
        EXPECT_EQ(img.pixel(x, 5), normal.pixel(x - 30, 5)) << "x=" << x;

    // As wide as the bitmap or narrower: copied unscaled.
    for (int w : {40, 25}) {
        bar->resize(w, 10);
        const QImage same = picture();
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(same.pixel(x, 5), normal.pixel(x, 5)) << "w=" << w << " x=" << x;
    }
}

TEST_F(BarFixture, ClickPostsTheItemIdOnRelease)
{
    // x 15 falls in the second button: index 1, id 12.
    mouse(QEvent::MouseButtonPress, {15, 5});
    EXPECT_EQ(bar->GetPressedIndex(), 1);
    // The pressed look comes from the pressed bitmap at the same place.
    EXPECT_EQ(picture().pixel(15, 5), columns(2).toImage().pixel(15, 5));
    // The message is posted on release, not on press, and carries id 12 in wParam.
    mouse(QEvent::MouseButtonRelease, {15, 5});
    deliver();
    ASSERT_EQ(receiver.clicks.size(), 1u);
    EXPECT_EQ(receiver.clicks[0], 12u);
    EXPECT_EQ(receiver.lastMessage, 1224u);
    EXPECT_EQ(bar->GetPressedIndex(), -1);
    EXPECT_FALSE(bar->IsTracking());
}

TEST_F(BarFixture, MovingOffBeforeReleasePostsNothingAndBackOnPosts)
{
    mouse(QEvent::MouseButtonPress, {5, 5});
    // While the button is held, moving onto another button leaves pressed and hot on the first
    // one, and releasing there posts nothing.
    mouse(QEvent::MouseMove, {15, 5});
    EXPECT_EQ(bar->GetPressedIndex(), 0);  // keeps its pressed look while held
    EXPECT_EQ(bar->GetHotIndex(), 0);
    mouse(QEvent::MouseButtonRelease, {15, 5});
    deliver();
    EXPECT_TRUE(receiver.clicks.empty());

    mouse(QEvent::MouseButtonPress, {5, 5});
    // x 60 is outside the 40-wide bar; coming back over the pressed button before release still
    // posts its id 11.
    mouse(QEvent::MouseMove, {60, 5});
    mouse(QEvent::MouseMove, {6, 5});
    mouse(QEvent::MouseButtonRelease, {6, 5});
    deliver();
    ASSERT_EQ(receiver.clicks.size(), 1u);
    EXPECT_EQ(receiver.clicks[0], 11u);
}

TEST_F(BarFixture, PressOutsideEveryButtonTracksAndPostsNothing)
{
    // x 35 is plain bar: the press starts tracking without a pressed button, and the release ends
    // tracking.
    mouse(QEvent::MouseButtonPress, {35, 5});
    EXPECT_TRUE(bar->IsTracking());
    EXPECT_EQ(bar->GetPressedIndex(), -1);
    mouse(QEvent::MouseButtonRelease, {35, 5});
    deliver();
    EXPECT_TRUE(receiver.clicks.empty());
    EXPECT_FALSE(bar->IsTracking());
}

TEST_F(BarFixture, DisabledItemNeverTurnsHotOrPressed)
{
    // x 25 is over the disabled item 13.
    mouse(QEvent::MouseMove, {25, 5});
    EXPECT_EQ(bar->GetHotIndex(), -1);
    mouse(QEvent::MouseButtonPress, {25, 5});
    EXPECT_EQ(bar->GetPressedIndex(), -1);
    mouse(QEvent::MouseButtonRelease, {25, 5});
    deliver();
    EXPECT_TRUE(receiver.clicks.empty());
    // Drawn from the disabled bitmap.
    EXPECT_EQ(picture().pixel(25, 5), columns(3).toImage().pixel(25, 5));

    // Disabling a hot item: it stops reacting at once.
    mouse(QEvent::MouseMove, {5, 5});
    EXPECT_EQ(bar->GetHotIndex(), 0);
    EXPECT_EQ(picture().pixel(5, 5), columns(1).toImage().pixel(5, 5));
    // The look switches to disabled at once, and the next move no longer makes the item hot.
    bar->SetItemEnabled(11, false);
    EXPECT_EQ(picture().pixel(5, 5), columns(3).toImage().pixel(5, 5));
    mouse(QEvent::MouseMove, {6, 5});
    EXPECT_EQ(bar->GetHotIndex(), -1);
}

TEST_F(BarFixture, SetItemEnabledWithUnknownIdChangesNothing)
{
    // The unknown id 99 leaves all three enabled flags as in kItems; a known id still takes effect
    // afterwards.
    bar->SetItemEnabled(99, false);
    for (int i = 0; i < bar->GetItemCount(); ++i)
        EXPECT_EQ(bar->GetItem(i).enabled, kItems[i].enabled);
    bar->SetItemEnabled(13, true);
    EXPECT_EQ(bar->GetItem(2).enabled, 1);
}

TEST_F(BarFixture, NoNotifyWindowPostsNothing)
{
    // A null target turns posting off.
    bar->SetNotify(nullptr, 0);
    mouse(QEvent::MouseButtonPress, {5, 5});
    mouse(QEvent::MouseButtonRelease, {5, 5});
    deliver();
    EXPECT_TRUE(receiver.clicks.empty());
}

TEST_F(BarFixture, TooltipShowsTheItemsString)
{
    // A tooltip request at x 15, over item 12, shows that item's string in the current language.
    QHelpEvent help(QEvent::ToolTip, QPoint(15, 5), bar->mapToGlobal(QPoint(15, 5)));
    QApplication::sendEvent(bar, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Start Recording"));
    QToolTip::hideText();
}

TEST_F(BarFixture, TooltipFollowsTheJapaneseLocale)
{
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Japanese)));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), bar->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Flash ファイルを再生"));
    QToolTip::hideText();
    // English is installed again, so later tests see English texts.
    InstallTranslations(QLocale(QLocale::English));
}
