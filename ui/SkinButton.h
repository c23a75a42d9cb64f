#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class QPainter;

// An owner-drawn push button, flat (a frame shows only while the pointer is over it) or
// three-dimensional, with an optional icon, a caption in a configurable colour scheme, an
// optional check (toggle) mode and a tooltip. The owner gets the ordinary clicked() signal
// after the button's own click handling.
class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    // Button type bits, as the button was declared in its dialog.
    enum : unsigned {
        BS_PUSHBUTTON = 0x0,
        BS_DEFPUSHBUTTON = 0x1,
        BS_CHECKBOX = 0x2,
        BS_AUTOCHECKBOX = 0x3,
        BS_OWNERDRAW = 0xB,
        BS_TYPEMASK = 0x1F,
    };
    // Second-icon values of SetIcon.
    static constexpr int kIconGrey = -2;
    static constexpr int kIconDarker = -3;
    // The six colours, in order.
    enum ColorIndex { BTNST_COLOR_BK_IN, BTNST_COLOR_FG_IN, BTNST_COLOR_BK_OUT, BTNST_COLOR_FG_OUT,
                      BTNST_COLOR_BK_FOCUS, BTNST_COLOR_FG_FOCUS, BTNST_MAX_COLORS };

    explicit CSkinButton(QWidget* parent = nullptr);
    CSkinButton(const QString& text, QWidget* parent = nullptr);
    ~CSkinButton() override;

    // Takes over a button declared with `style` (its type bits): a default push button becomes
    // the default button, a check-box type turns on check mode.
    void SubclassStyle(unsigned style);
    // Changes the button type later, as BM_SETSTYLE does: the default-button frame follows.
    void SetButtonStyle(unsigned style, bool repaint = true);

    // Icons: `iconOut` is 0 (none), kIconGrey or kIconDarker (a copy of the main icon made
    // grey or darker) or another icon resource. Returns 0, or 1 when an icon cannot be read
    // (then no icon is held).
    int SetIcon(unsigned iconIn, int iconOut = 0);
    int SetIcon(const QPixmap& iconIn, const QPixmap& iconOut = QPixmap());
    int SetIconSpecial(const QPixmap& iconIn, int special);

    void SetFlat(bool flat = true, bool repaint = true);
    // Check mode only: any non-zero value checks.
    void SetCheck(int check, bool repaint = true);
    // The button message that sets the check: 1 or 2 checks, anything else unchecks.
    void SetCheckState(int state);
    int GetCheck() const { return m_bChecked ? 1 : 0; }
    bool IsCheckMode() const { return m_bCheckMode; }
    bool IsDefaultButton() const { return m_bIsDefault; }

    void SetDefaultColors(bool repaint = true);
    void SetColor(ColorIndex index, const QColor& color, bool repaint = true);
    QColor GetColor(ColorIndex index) const { return m_crColors[index]; }

    // Tooltip from the string table or as text; an empty or null text changes nothing.
    void SetTooltipText(unsigned stringId, bool activate = true);
    void SetTooltipText(const QString& text, bool activate = true);

    bool IsHot() const { return m_bMouseOnButton; }

    // Grey and darker copies of an icon: black pixels stay black.
    static QPixmap CreateGrayscaleIcon(const QPixmap& icon);
    static QPixmap CreateDarkerIcon(const QPixmap& icon);

    QSize sizeHint() const override;

protected:
    // Drawing steps, in order; each may be replaced by a derived skin.
    virtual void DrawBackground(QPainter& p, QRect& rect);
    virtual void DrawBorder(QPainter& p, const QRect& rect);
    virtual void DrawIcon(QPainter& p, const QRect& rect, QRect& captionRect);
    virtual void DrawCaption(QPainter& p, const QRect& captionRect);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct IconSlot {
        QPixmap pixmap;
        int width = 0;
        int height = 0;
    };

    void init();
    void onClicked();
    void endHover();
    void freeIcons();

    bool m_bIsFlat = true;
    bool m_bMouseOnButton = false;  // hot
    bool m_bIsPressed = false;
    bool m_bIsFocused = false;
    bool m_bIsDisabled = false;
    bool m_bIsDefault = false;
    bool m_bCheckMode = false;
    bool m_bChecked = false;
    unsigned m_nTypeStyle = 0;
    QColor m_crColors[BTNST_MAX_COLORS];
    IconSlot m_csIcons[2];
    QString m_strTooltip;
    bool m_bTooltipActive = false;
};
