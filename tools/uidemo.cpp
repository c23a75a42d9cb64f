// tessaly-uidemo [--screenshot FILE.png] [--lang ja]: one window with the skin and every
// skinned control in its states (normal, hot, pressed, disabled, checked, visited...).
// With --screenshot the window is drawn once into FILE.png and the program ends.
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/Strings.h"
#include "ui/FolderBrowser.h"
#include "ui/ImageButtonBar.h"
#include "ui/LinkLabel.h"
#include "ui/MarkupStatic.h"
#include "ui/SkinButton.h"
#include "ui/SkinPalette.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Grey of the small captions above each demo.
const QColor kCaption(0x7d, 0x87, 0x99);
// Light text colour shared by the frame's movie details, the progress percentage and the mark-up
// text.
const QColor kInfoText(0xe8, 0xec, 0xf9);

// Item tables of the main window and the conversion window.
const ImageBarItem kCommandItems[] = {
    {1, 11, 5, 30, 95, 34, IDS_TIP_SELECT_FILE}, {1, 12, 98, 30, 41, 32, IDS_TIP_PLAY},
    {1, 13, 138, 3, 83, 85, IDS_TIP_RECORD},     {1, 14, 220, 30, 41, 32, IDS_TIP_RECORD_FROM_START},
    {1, 15, 261, 30, 95, 34, IDS_TIP_OPTIONS},
};
const ImageBarItem kWindowItems[] = {
    {1, 1, 0, 0, 17, 17, IDS_TIP_MINIMIZE}, {1, 2, 18, 0, 18, 17, IDS_TIP_MAXIMIZE}, {1, 3, 39, 0, 16, 17, IDS_TIP_CLOSE}};
const ImageBarItem kInfoItems[] = {{1, 4, 0, 0, 48, 47, IDS_TIP_INFORMATION}};
const ImageBarItem kMenuItems[] = {{1, 5, 0, 0, 66, 31, IDS_TIP_MENU}};
const ImageBarItem kCancelItems[] = {{1, 1, 0, 0, 62, 26, IDS_TIP_CANCEL_CONVERSION}};

// The looks putInState can give a button; Normal leaves it as it is.
enum class State { Normal, Hot, Pressed, Disabled };

// Creates a bar owned by parent from an item table and four bitmap ids, which every caller lists
// as normal, hot, pressed, disabled; the list must hold at least four ids, since all four are
// read. The bar is placed at (x, y) and sized to its bitmap.
CImageButtonBar* makeBar(QWidget* parent, int x, int y, const ImageBarItem* items, int count, std::initializer_list<unsigned> ids)
{
    auto* bar = new CImageButtonBar(parent);
    const unsigned bitmaps[4] = {ids.begin()[0], ids.begin()[1], ids.begin()[2], ids.begin()[3]};
    bar->Create(count, items, bitmaps);
    // GetBitmapSize is read only after Create has received the bitmaps.
    bar->setGeometry(QRect(QPoint(x, y), bar->GetBitmapSize()));
    return bar;
}

// Puts a button of a bar into the given look the way the pointer would.
void putInState(CImageButtonBar* bar, int index, State state)
{
    // The synthetic event lands at the centre of the item's rectangle, x + width/2 and y +
    // height/2, so the bar's own hit testing picks this item.
    const ImageBarItem& it = bar->GetItem(index);
    const QPointF at(it.x + it.width / 2.0, it.y + it.height / 2.0);
    switch (state) {
    case State::Normal:
        break;
    case State::Hot: {
        // A move with no button held gives the hover look; sendEvent delivers it at once, even
        // before the window is shown.
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        break;
    }
    case State::Pressed: {
        // Only a press is sent, never a release, so the button stays drawn as held down.
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        break;
    }
    case State::Disabled:
        // Disabling goes by the item's id, not its index; the command rows below pass ids such as
        // 13 straight to SetItemEnabled.
        bar->SetItemEnabled(it.id, false);
        break;
    }
}

// Adds an 11-pixel grey label 16 pixels high, 360 wide unless told otherwise.
QLabel* caption(QWidget* parent, int x, int y, const QString& text, int w = 360)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kCaption);
    label->setPalette(pal);
    label->setGeometry(x, y, w, 16);
    return label;
}

// Shows a pixmap at (x, y) in a label of exactly its size.
QLabel* picture(QWidget* parent, int x, int y, const QPixmap& pixmap)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setGeometry(QRect(QPoint(x, y), pixmap.size()));
    return label;
}

// The main window's frame at its smallest width, drawn the way the main window draws it.
class FrameDemo : public QWidget {
public:
    // The size is fixed, so the bars placed from R and B and the slices drawn in paintEvent follow
    // one known layout.
    explicit FrameDemo(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(808, 340);
        m_top = LoadBitmap(IDB_FRAME_TOP);
        m_left = LoadBitmap(IDB_FRAME_LEFT);
        m_right = LoadBitmap(IDB_FRAME_RIGHT);
        m_bottom = LoadBitmap(IDB_FRAME_BOTTOM);
        m_page = LoadBitmap(IDB_PAGE_BACKGROUND);
        const int R = width(), B = height();
        // The bars are children of this widget and are deleted with it.
        makeBar(this, R - 70, 10, kWindowItems, 3, {IDB_WINDOW_NORMAL, IDB_WINDOW_HOT, IDB_WINDOW_PRESSED, IDB_WINDOW_DISABLED});
        makeBar(this, 37, B - 79, kInfoItems, 1, {IDB_INFO_NORMAL, IDB_INFO_HOT, IDB_INFO_PRESSED, IDB_INFO_DISABLED});
        makeBar(this, R - 99, B - 68, kMenuItems, 1, {IDB_MENU_NORMAL, IDB_MENU_HOT, IDB_MENU_PRESSED, IDB_MENU_DISABLED});
        auto* idle = makeBar(this, R / 2 - 180, B - 101, kCommandItems, 5,
                             {IDB_IDLE_NORMAL, IDB_IDLE_HOT, IDB_IDLE_PRESSED, IDB_IDLE_DISABLED});
        putInState(idle, 2, State::Hot);
        // Idle mask 0x11011: record is enabled only while playing.
        idle->SetItemEnabled(13, false);

        // Transparent so the tiled page from paintEvent shows behind the text, which exercises
        // styles, colours by name, triple and hex, entities, a link, word wrap, a rule and
        // malformed tags.
        auto* markup = new CMarkupStatic(this);
        markup->setGeometry(40, 56, 728, 150);
        markup->SetTransparent(true);
        markup->SetTextColor(kInfoText);
        QFont f = markup->font();
        f.setPixelSize(13);
        markup->setFont(f);
        markup->SetWindowText(QStringLiteral(
            "<CENTER><FONT SIZE=\"5\" COLOR=\"#37B6FF\"><B>CMarkupStatic</B></FONT></CENTER><BR>"
            "<B>Bold</B>, <I>italic</I>, <U>underline</U>, <STRIKE>strike</STRIKE>, <BIG>big</BIG>, "
            "<SMALL>small</SMALL>, H<SUB>2</SUB>O, x<SUP>2</SUP>, <CODE>code face</CODE>, "
            "<FONT COLOR=\"Tomato\">Tomato</FONT>, <FONT COLOR=\"255,215,0\">255,215,0</FONT>, "
            "<FONT BGCOLOR=\"DarkSlateBlue\">&nbsp;background&nbsp;</FONT>, entities &lt;B&gt; &copy; &euro; "
            "&frac12; &plusmn; &trade; &bull; and a link to <A HREF=\"https://www.orbelin.example/\">"
            "<FONT COLOR=\"#37B6FF\"><U>the maker's home page</U></FONT></A>; long lines wrap at the word "
            "that does not fit.<HR SIZE=2>Rule above; unknown <x> tags and a lone < stay text."));
    }

protected:
    // Draws the frame from slices: the top and bottom bitmaps are each cut into left, middle and
    // right pieces, and only the middle is stretched to fill the width between the corners. At the
    // fixed width of 808 the middle targets are 808 - 600 = 208 on top and 808 - 500 = 308 at the
    // bottom, exactly the source widths, so nothing is stretched.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int R = width(), B = height();
        // The page fills the space inside the borders: x from 16 to R-18, y from 36 down to B-108,
        // a height of B-144, which is 196 at B = 340.
        p.drawTiledPixmap(QRect(16, 36, R - 34, B - 144), m_page);
        p.drawPixmap(QRect(0, 0, 400, 36), m_top, QRect(0, 0, 400, 36));
        p.drawPixmap(QRect(400, 0, R - 600, 36), m_top, QRect(400, 0, 208, 36));
        p.drawPixmap(QRect(R - 200, 0, 200, 36), m_top, QRect(608, 0, 200, 36));
        p.drawPixmap(QRect(0, 36, 16, B - 144), m_left);
        p.drawPixmap(QRect(R - 18, 36, 18, B - 144), m_right);
        p.drawPixmap(QRect(0, B - 108, 250, 108), m_bottom, QRect(0, 0, 250, 108));
        p.drawPixmap(QRect(250, B - 108, R - 500, 108), m_bottom, QRect(250, 0, 308, 108));
        p.drawPixmap(QRect(R - 250, B - 108, 250, 108), m_bottom, QRect(558, 0, 250, 108));
        p.setPen(kInfoText);
        // Adding the ascent makes each y the top of its text line rather than its baseline.
        p.drawText(108, B - 82 + p.fontMetrics().ascent(), QStringLiteral("Frame: 240"));
        p.drawText(108, B - 63 + p.fontMetrics().ascent(), QStringLiteral("FPS:    24.00"));
        p.drawText(108, B - 44 + p.fontMetrics().ascent(), QStringLiteral("Size:    550x400"));
        // Draws the fourth picture of the playing animation, loaded again on every paint.
        p.drawPixmap(R - 214, B - 80, LoadBitmap(IDB_PLAYING_FIRST + 3));
    }

private:
    QPixmap m_top, m_left, m_right, m_bottom, m_page;
};

// The conversion window: background, the bar's filled part, the percentage and the cancel bar.
class ProgressDemo : public QWidget {
public:
    // percent sets the filled width in paintEvent; the cancel bar takes the given look right away.
    ProgressDemo(QWidget* parent, int percent, State cancelState) : QWidget(parent), m_percent(percent)
    {
        setFixedSize(250, 91);
        auto* cancel = makeBar(this, 90, 64, kCancelItems, 1,
                               {IDB_CANCEL_NORMAL, IDB_CANCEL_HOT, IDB_CANCEL_PRESSED, IDB_CANCEL_DISABLED});
        putInState(cancel, 0, cancelState);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, LoadBitmap(IDB_PROGRESS_BACKGROUND));
        // The filled part is 168 pixels at 100 %; 42 % gives 168 * 42 / 100 = 70 with integer
        // division. The same width is cut from the source, so the bar is cropped, not scaled.
        const int bar = 168 * m_percent / 100;
        p.drawPixmap(QRect(71, 14, bar, 22), LoadBitmap(IDB_PROGRESS_BAR), QRect(0, 0, bar, 22));
        p.setPen(kInfoText);
        p.drawText(210, 40 + p.fontMetrics().ascent(), QStringLiteral("%1%").arg(m_percent));
    }

private:
    int m_percent;
};

// Builds the whole top-level window; every control is a child of w and is deleted with it, so the
// caller owns only w.
QWidget* buildWindow()
{
    auto* w = new QWidget;
    w->setWindowTitle(QStringLiteral("Tessaly controls"));
    w->setFixedSize(1270, 900);
    w->setAutoFillBackground(true);

    // The frame, the command bar, the window bar and a mark-up text in the player area.
    caption(w, 10, 4, QStringLiteral("Main window frame at 808 pixels: frame bitmaps, bars, movie information, playing animation"), 700);
    (new FrameDemo(w))->move(10, 22);

    // About picture and conversion windows on the right.
    caption(w, 840, 4, QStringLiteral("About picture (214)"));
    picture(w, 840, 22, LoadBitmap(IDB_ABOUT));
    caption(w, 840, 282, QStringLiteral("Conversion window: 42 % (cancel hot), 100 % (cancel pressed)"), 420);
    (new ProgressDemo(w, 42, State::Hot))->move(840, 300);
    (new ProgressDemo(w, 100, State::Pressed))->move(840, 400);

    // The three command bars and their looks.
    int y = 372;
    // One command bar demo: its caption, its four bitmaps, the item index to show hot or pressed,
    // and one item id to disable.
    struct BarRow {
        QString title;
        std::initializer_list<unsigned> ids;
        int index;
        State state;
        unsigned disable;  // a command code to disable, 0 for none
    };
    const BarRow rows[] = {
        {QStringLiteral("Idle bar (143/142/140/141): \"Browse\" hot, record disabled"),
         {IDB_IDLE_NORMAL, IDB_IDLE_HOT, IDB_IDLE_PRESSED, IDB_IDLE_DISABLED}, 0, State::Hot, 13},
        {QStringLiteral("Idle bar: \"Play\" pressed"), {IDB_IDLE_NORMAL, IDB_IDLE_HOT, IDB_IDLE_PRESSED, IDB_IDLE_DISABLED}, 1,
         State::Pressed, 0},
        {QStringLiteral("Playing bar (168/167/166/175): stop hot, 11 and 15 disabled"),
         {IDB_PLAYING_NORMAL, IDB_PLAYING_HOT, IDB_PLAYING_PRESSED, IDB_PLAYING_DISABLED}, 1, State::Hot, 11},
        {QStringLiteral("Playing bar: record pressed"), {IDB_PLAYING_NORMAL, IDB_PLAYING_HOT, IDB_PLAYING_PRESSED, IDB_PLAYING_DISABLED},
         2, State::Pressed, 0},
        {QStringLiteral("Recording bar (171/170/169/176): only stop enabled, stop hot"),
         {IDB_RECORDING_NORMAL, IDB_RECORDING_HOT, IDB_RECORDING_PRESSED, IDB_RECORDING_DISABLED}, 2, State::Hot, 0},
        {QStringLiteral("Recording bar: stop recording pressed"),
         {IDB_RECORDING_NORMAL, IDB_RECORDING_HOT, IDB_RECORDING_PRESSED, IDB_RECORDING_DISABLED}, 2, State::Pressed, 0},
    };
    // Six rows in two columns of three: x = 10 + (i % 2) * 380 and top = 372 + (i / 2) * 118, so
    // row 3 sits at (390, 490).
    for (int i = 0; i < 6; ++i) {
        const BarRow& row = rows[i];
        const int x = 10 + (i % 2) * 380;
        const int top = y + (i / 2) * 118;
        caption(w, x, top, row.title, 372);
        auto* bar = makeBar(w, x, top + 18, kCommandItems, 5, row.ids);
        if (row.disable)
            bar->SetItemEnabled(int(row.disable), false);
        // The playing row disables one more id and the recording row four more, beyond the single
        // id each table entry holds.
        if (i == 2)
            bar->SetItemEnabled(15, false);
        if (i == 4)
            for (int code : {11, 12, 14, 15})
                bar->SetItemEnabled(code, false);
        // The look is applied last, after any disabling.
        putInState(bar, row.index, row.state);
    }

    // Small bars: each look of each button.
    int sx = 840;
    int sy = 598;
    caption(w, sx, sy - 18, QStringLiteral("Small bars: normal, hot, pressed, disabled"), 420);
    // One kind of small bar: its items, its bitmaps and the vertical step to the next kind.
    struct Small {
        const ImageBarItem* items;
        int count;
        std::initializer_list<unsigned> ids;
        int step;
    } smalls[] = {
        {kWindowItems, 3, {IDB_WINDOW_NORMAL, IDB_WINDOW_HOT, IDB_WINDOW_PRESSED, IDB_WINDOW_DISABLED}, 24},
        {kWindowItems, 3, {IDB_RESTORE_NORMAL, IDB_RESTORE_HOT, IDB_RESTORE_PRESSED, IDB_RESTORE_NORMAL}, 24},
        {kInfoItems, 1, {IDB_INFO_NORMAL, IDB_INFO_HOT, IDB_INFO_PRESSED, IDB_INFO_DISABLED}, 54},
        {kMenuItems, 1, {IDB_MENU_NORMAL, IDB_MENU_HOT, IDB_MENU_PRESSED, IDB_MENU_DISABLED}, 38},
        {kCancelItems, 1, {IDB_CANCEL_NORMAL, IDB_CANCEL_HOT, IDB_CANCEL_PRESSED, IDB_CANCEL_DISABLED}, 32},
    };
    // Each kind is drawn four times, 105 pixels apart, as normal, hot, pressed and disabled; rows
    // start at y 598 and move down by step, so the kinds sit at 598, 622, 646, 700 and 738.
    for (const Small& s : smalls) {
        for (int look = 0; look < 4; ++look) {
            auto* bar = makeBar(w, sx + look * 105, sy, s.items, s.count, s.ids);
            // In the fourth copy every item is disabled, except in the restore bar, whose disabled
            // id equals its normal one, so it keeps the normal look.
            for (int i = 0; i < s.count; ++i)
                if (look == 3 && s.ids.begin()[3] != s.ids.begin()[0])
                    putInState(bar, i, State::Disabled);
            // The window bar shows its close button hot and pressed, the restore bar its middle one.
            const int index = s.ids.begin()[0] == IDB_RESTORE_NORMAL ? 1 : s.count - 1;
            // Look 1 is hot and look 2 pressed; look 0 stays normal.
            if (look == 1)
                putInState(bar, index, State::Hot);
            if (look == 2)
                putInState(bar, index, State::Pressed);
        }
        sy += s.step;
    }

    // A bar wider than its bitmap: column W-6 is stretched.
    caption(w, 840, 776, QStringLiteral("Menu bar stretched to 120 pixels"), 200);
    // makeBar sizes the bar to its bitmap; the resize below widens it afterwards.
    auto* wide = makeBar(w, 840, 794, kMenuItems, 1, {IDB_MENU_NORMAL, IDB_MENU_HOT, IDB_MENU_PRESSED, IDB_MENU_DISABLED});
    wide->resize(120, 31);

    // Playing animation and recording indicator.
    y = 730;
    caption(w, 10, y, QStringLiteral("Playing animation (144-150)"), 760);
    caption(w, 840, 500, QStringLiteral("Recording indicator (177, 178) with the clock"), 420);
    // Seven pictures with consecutive ids from IDB_PLAYING_FIRST, 112 pixels apart.
    for (int i = 0; i < 7; ++i)
        picture(w, 10 + i * 112, y + 18, LoadBitmap(IDB_PLAYING_FIRST + i));
    for (int i = 0; i < 2; ++i) {
        QPixmap clock = LoadBitmap(i == 0 ? IDB_RECORD_ON : IDB_RECORD_OFF);
        // The clock text is painted onto this local pixmap; end() finishes painting before the
        // label receives it.
        QPainter p(&clock);
        p.setPen(Qt::white);
        p.drawText(60, 18 + p.fontMetrics().ascent(), QStringLiteral("01:15"));
        p.end();
        picture(w, 840 + i * 118, 518, clock);
    }

    // Skin buttons.
    y = 810;
    caption(w, 10, y - 2, QStringLiteral("CSkinButton: flat, flat hot, 3D, default, checked, icon, icon grey copy, disabled"), 760);
    struct ButtonSpec {
        QString text;
        bool flat;
        unsigned style;
        bool hot, checked, icon, grey, disabled;
    };
    // Eight specs covering flat, hover, 3D, default, check box, icon only, grey icon and disabled.
    const ButtonSpec buttons[] = {
        {QStringLiteral("Flat"), true, 0, false, false, false, false, false},
        {QStringLiteral("Flat hot"), true, 0, true, false, false, false, false},
        {QStringLiteral("Codec for recording"), false, 0, false, false, false, false, false},
        {QStringLiteral("Default"), false, CSkinButton::BS_DEFPUSHBUTTON, false, false, false, false, false},
        {QStringLiteral("Checked"), false, CSkinButton::BS_AUTOCHECKBOX, false, true, false, false, false},
        {QString(), false, 0, false, false, true, false, false},
        {QStringLiteral("Open"), true, 0, false, false, true, true, false},
        {QStringLiteral("..."), false, 0, false, false, false, false, true},
    };
    int bx = 10;
    for (const ButtonSpec& b : buttons) {
        auto* button = new CSkinButton(b.text, w);
        button->setFocusPolicy(Qt::NoFocus);
        // Width is 150 for text longer than 10 characters, 34 for an icon without text and 86
        // otherwise; bx then moves on by that width plus an 8-pixel gap.
        const int bw = b.text.size() > 10 ? 150 : (b.text.isEmpty() ? 34 : 86);
        button->setGeometry(bx, y + 16, bw, 30);
        bx += bw + 8;
        button->SetFlat(b.flat, false);
        button->SubclassStyle(b.style);
        if (b.checked)
            button->SetCheck(1);
        if (b.icon) {
            if (b.grey)
                button->SetIcon(IDI_OPEN_FOLDER, CSkinButton::kIconGrey);
            else
                button->SetIcon(IDI_OPEN_FOLDER);
            button->SetTooltipText(IDS_TIP_OPEN_OUTPUT);
        }
        if (b.text == QLatin1String("..."))
            button->SetTooltipText(IDS_TIP_BROWSE_OUTPUT);
        if (b.disabled)
            button->setEnabled(false);
        // An enter event gives the hover look without a real pointer.
        if (b.hot) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(button, &enter);
        }
    }

    // Link labels and the folder browser's status line.
    caption(w, 10, 858, QStringLiteral("CLinkLabel: link, hover, visited"), 440);
    caption(w, 500, 858, QStringLiteral("CFolderBrowser status line (35 characters, then \"...\")"), 318);
    const char* states[] = {"link", "hover", "visited"};
    // Three link labels 130 pixels apart: plain, hovered through a sent enter event, and marked
    // visited; each tooltip names its state.
    for (int i = 0; i < 3; ++i) {
        auto* link = new CLinkLabel(QStringLiteral("Download page"), w);
        link->setGeometry(10 + i * 130, 876, 120, 20);
        link->SetURL(QStringLiteral("https://www.orbelin.example/download.html"));
        link->Subclass();
        if (i == 1) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(link, &enter);
        }
        if (i == 2)
            link->SetVisited(true);
        link->setToolTip(QString::fromLatin1(states[i]));
    }
    // The label shows how StatusText shortens a long path.
    auto* status = new QLabel(CFolderBrowser::StatusText(QStringLiteral("/home/user/Documents/Orbelin/Converted movies")), w);
    status->setGeometry(500, 876, 318, 18);
    auto* browse = new CSkinButton(LoadString(IDS_TIP_BROWSE_OUTPUT), w);
    browse->setFocusPolicy(Qt::NoFocus);
    browse->SetFlat(false);
    browse->setGeometry(1000, 794, 180, 30);
    // The lambda keeps raw pointers to w and status, both alive as long as the window that owns
    // this button; the status text changes only when the dialog ends with IDOK.
    QObject::connect(browse, &QPushButton::clicked, w, [w, status] {
        CFolderBrowser chooser(QDir::homePath(), LoadString(IDS_CHOOSE_OUTPUT_FOLDER), 0, w);
        if (chooser.DoModal() == CFolderBrowser::IDOK)
            status->setText(CFolderBrowser::StatusText(chooser.GetSelectedPath()));
    });
    caption(w, 840, 836, QStringLiteral("Strings of the table in the user's language:"), 420);
    // Taken from LoadString, so these show the language installed by --lang before the window was
    // built.
    caption(w, 840, 854, LoadString(IDS_TIP_OPTIONS) + QStringLiteral(" / ") + LoadString(IDS_TIP_CANCEL_CONVERSION) +
                             QStringLiteral(" / ") + LoadString(IDS_CHOOSE_OUTPUT_FOLDER), 420);
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString shot;
    QStringList zoom;  // x,y,w,h,factor: a magnified part of the window for close inspection
    // Options are read by hand; each takes the next argument only if one is left, and unknown
    // arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--screenshot") && i + 1 < argc)
            shot = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--zoom") && i + 1 < argc)
            zoom = QString::fromLocal8Bit(argv[++i]).split(u',');
        else if (arg == QLatin1String("--lang") && i + 1 < argc)
            InstallTranslations(QLocale(QString::fromLocal8Bit(argv[++i])));
    }
    // Palette and translations are in place before buildWindow, so every control and LoadString
    // call made there sees them.
    ApplySkinPalette();
    QWidget* window = buildWindow();
    window->setWindowIcon(LoadIcon(IDI_MAINFRAME));
    window->show();
    if (!shot.isEmpty()) {
        // Gives the event loop 300 ms to lay out and paint the shown window before grabbing it;
        // [&] is usable because main's locals outlive exec().
        QTimer::singleShot(300, [&] {
            QPixmap image = window->grab();
            // The zoom applies only with exactly five values: "100,200,50,40,4" copies the 50×40
            // part at (100, 200) and scales it to 200×160, and FastTransformation keeps pixels as
            // sharp blocks.
            if (zoom.size() == 5) {
                const QRect part(zoom[0].toInt(), zoom[1].toInt(), zoom[2].toInt(), zoom[3].toInt());
                image = image.copy(part).scaled(part.size() * zoom[4].toInt(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            }
            const bool ok = image.save(shot, "PNG");
            if (!ok)
                std::fprintf(stderr, "tessaly-uidemo: cannot write %s\n", qPrintable(shot));
            // Ends the event loop with exit code 1 when the PNG could not be written.
            QApplication::exit(ok ? 0 : 1);
        });
    }
    const int status = app.exec();
    // The window has no parent, so it is deleted here once the loop has ended.
    delete window;
    return status;
}
