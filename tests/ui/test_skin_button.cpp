/*
 * Tests the skinned push button: its default-button frame, check toggling, click counting on
 * double clicks, the hot state of a flat button, and its greyed and darkened icon copies. Most
 * tests use a fixture that places a 100 x 30 button in a shown parent widget and compare pixels of
 * grabbed images.
 */
#include "ui/SkinButton.h"
#include "ui/SysColors.h"
#include "res/Resource.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Converting to RGB32 gives every grab the same pixel format, so pixel values can be compared as
// plain RGB.
QImage grabImage(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Fills the icon with one opaque colour and sets pixel (0, 0) to black. Tests check that the
// derived copies leave that black unchanged.
QPixmap solidIcon(QRgb color, int size = 16)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(color);
    img.setPixel(0, 0, qRgba(0, 0, 0, 255));  // one black pixel, which copies keep
    return QPixmap::fromImage(img);
}

struct ButtonFixture : ::testing::Test {
    QWidget parent;
    CSkinButton* button = new CSkinButton(QStringLiteral("Go"), &parent);
    void SetUp() override
    {
        parent.resize(200, 80);
        button->setGeometry(10, 10, 100, 30);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
};

}  // namespace

TEST_F(ButtonFixture, DefaultButtonFrameFollowsTheStyle)
{
    button->setFocusPolicy(Qt::NoFocus);  // a focused 3D button is framed as well
    button->clearFocus();
    button->SetFlat(false);
    button->SubclassStyle(CSkinButton::BS_DEFPUSHBUTTON);
    ASSERT_TRUE(button->IsDefaultButton());
    // A default button is drawn with a black outer frame, so the top-left pixel is pure black.
    // After switching to a plain push style, that corner takes the button highlight colour.
    EXPECT_EQ(grabImage(*button).pixel(0, 0), qRgb(0, 0, 0));

    button->SetButtonStyle(CSkinButton::BS_PUSHBUTTON);
    EXPECT_FALSE(button->IsDefaultButton());
    const QRgb corner = grabImage(*button).pixel(0, 0);
    EXPECT_EQ(corner, GetSysColor(COLOR_BTNHIGHLIGHT).rgb());
}

TEST_F(ButtonFixture, CheckModeTogglesOnClickAndAcceptsStateTwo)
{
    button->SubclassStyle(CSkinButton::BS_AUTOCHECKBOX);
    ASSERT_TRUE(button->IsCheckMode());
    // Check state 2 reads back as checked (1) and 3 as unchecked (0). Each left click then flips
    // the check between 1 and 0.
    button->SetCheckState(2);
    EXPECT_EQ(button->GetCheck(), 1);
    button->SetCheckState(3);
    EXPECT_EQ(button->GetCheck(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->GetCheck(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->GetCheck(), 0);

    // Outside check mode the check never changes.
    CSkinButton plain(QStringLiteral("x"), &parent);
    plain.SetCheckState(1);
    EXPECT_EQ(plain.GetCheck(), 0);
}

TEST_F(ButtonFixture, DoubleClickGivesTwoClicks)
{
    // Press, release, double-click press and release: the double-click press counts as a second
    // press, so two clicked signals are expected.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    const QPointF pos(20, 10);
    auto send = [&](QEvent::Type type) {
        QMouseEvent ev(type, pos, button->mapToGlobal(pos), Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &ev);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ButtonFixture, FlatButtonTurnsHotOnlyWhenFlatAndEnabled)
{
    // The fixture's button starts flat, so entering makes it hot and leaving clears that state.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsHot());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHot());

    // Once the button is no longer flat, entering does not make it hot.
    button->SetFlat(false);
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(button->IsHot());
}

TEST(SkinButtonIcons, GreyAndDarkerCopiesKeepBlack)
{
    const QPixmap icon = solidIcon(qRgba(200, 100, 40, 255));
    const QImage grey = CSkinButton::CreateGrayscaleIcon(icon).toImage();
    // Grey uses luminance weights truncated to an integer: 0.299 * 200 + 0.587 * 100 + 0.114 * 40
    // = 123.06, so 123.
    const int g = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 40);
    EXPECT_EQ(grey.pixel(5, 5), qRgba(g, g, g, 255));
    EXPECT_EQ(grey.pixel(0, 0), qRgba(0, 0, 0, 255));
    const QImage dark = CSkinButton::CreateDarkerIcon(icon).toImage();
    // The darker copy scales each channel to three quarters: 200, 100 and 40 become 150, 75 and
    // 30.
    EXPECT_EQ(dark.pixel(5, 5), qRgba(150, 75, 30, 255));
    EXPECT_EQ(dark.pixel(0, 0), qRgba(0, 0, 0, 255));
}

TEST_F(ButtonFixture, IconIsCentredWithoutCaptionAndSecondIconShowsAtRest)
{
    button->setText(QString());
    button->SetFlat(true);
    // A return of 0 means the icon was accepted. With no caption, the icon alone is centred.
    ASSERT_EQ(button->SetIconSpecial(solidIcon(qRgb(255, 0, 0)), CSkinButton::kIconGrey), 0);
    QEvent leave(QEvent::Leave);  // wherever the pointer was left by other tests
    QApplication::sendEvent(button, &leave);
    ASSERT_FALSE(button->IsHot());
    const QImage img = grabImage(*button);
    // 100 x 30 button, 16 x 16 icon: left (100 - 16) / 2 = 42, top (30 - 16) / 2 = 7.
    const QRgb atRest = img.pixel(42 + 8, 7 + 8);
    // Equal red and green at the icon centre show the grey copy, because pure red would have green
    // 0.
    EXPECT_EQ(qRed(atRest), qGreen(atRest));  // the grey copy while neither hot nor pressed
    // Column 41 is just left of the icon, so it must differ from the icon pixel. This confirms the
    // centred position.
    EXPECT_NE(img.pixel(41, 7 + 8), atRest);

    // A resource icon that exists loads at its own size; a missing second one releases both.
    EXPECT_EQ(button->SetIcon(IDI_OPEN_FOLDER), 0);
    // 99999 names no icon resource, so the call reports failure with 1.
    EXPECT_EQ(button->SetIcon(IDI_OPEN_FOLDER, 99999), 1);
}
