// tessaly-artgen SOURCE_DIR OUTPUT_DIR: renders the program's skin into PNG files named by their
// resource numbers (OUTPUT_DIR/bitmaps/<id>.png, OUTPUT_DIR/icons/<id>-<size>.png).
//
// Glyphs are SVG files under SOURCE_DIR/glyphs (white shapes, recoloured here); faces, frames
// and panels are painted in code so that the four looks of a bar come from one layout table.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Set once in main from the command line before any drawing. glyph reads the first and save reads
// the second.
QString g_glyphDir;
QString g_outDir;
// Set by any failed write or unreadable glyph. Drawing continues regardless, and main returns 1 at
// the end.
bool g_failed = false;

// Palette of the skin.
const QColor kAccent(0x37, 0xb6, 0xff);
const QColor kAccentDeep(0x1e, 0x6f, 0xd9);
const QColor kRecord(0xff, 0x4d, 0x5e);
const QColor kGlyph(0xc9, 0xd2, 0xe3);
const QColor kGlyphDim(0x4b, 0x52, 0x61);
const QColor kLine(0x2c, 0x33, 0x40);
const QColor kText(0xe8, 0xec, 0xf9);

// The four button states a bar is drawn in. renderBar pairs each one with a resource number.
enum class Look { Normal, Hot, Pressed, Disabled };

QImage newImage(int w, int h)
{
    // Premultiplied ARGB filled with transparency, so layers composite correctly before save
    // flattens the bitmaps.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void save(const QImage& img, const QString& rel)
{
    const QString path = g_outDir + u'/' + rel;
    // Creates the bitmaps or icons subfolder on first use. mkpath also succeeds when the folder
    // already exists.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Bitmaps are opaque like the originals: flatten onto black.
    QImage out = img.convertToFormat(QImage::Format_RGB32);
    // Icons skip the flattening, so the transparent corners around their rounded tiles survive.
    if (rel.startsWith(QLatin1String("icons/")))
        out = img;
    if (!out.save(path, "PNG")) {
        std::fprintf(stderr, "tessaly-artgen: cannot write %s\n", qPrintable(path));
        g_failed = true;
    }
}

// Draws the SVG glyph `name` into `rect`, recoloured to `color`.
void glyph(QPainter& p, const QString& name, const QRectF& rect, const QColor& color)
{
    // Each call parses the SVG file again. A missing or invalid file only logs, marks the run as
    // failed and draws nothing.
    QSvgRenderer svg(g_glyphDir + u'/' + name + QStringLiteral(".svg"));
    if (!svg.isValid()) {
        std::fprintf(stderr, "tessaly-artgen: bad glyph %s\n", qPrintable(name));
        g_failed = true;
        return;
    }
    const int scale = 4;  // supersample small glyphs for clean edges
    // The mask size rounds the rectangle up to whole pixels and multiplies by four, so an 11 x 11
    // glyph renders into 44 x 44.
    QImage mask = newImage(int(std::ceil(rect.width())) * scale, int(std::ceil(rect.height())) * scale);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        svg.render(&mp, QRectF(0, 0, rect.width() * scale, rect.height() * scale));
        // SourceIn keeps the rendered shape's alpha but replaces its colour. This is how the white
        // source glyphs take any colour.
        mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mp.fillRect(mask.rect(), color);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mask is scaled back down into the rounded-up rectangle at its top left, smoothed for the
    // fourfold reduction.
    p.drawImage(QRectF(rect.topLeft(), QSizeF(std::ceil(rect.width()), std::ceil(rect.height()))), mask);
    p.restore();
}

QRectF centred(const QRectF& area, qreal size)
{
    // Returns a square of side size on the area's centre. For a 15 x 15 window button at (1, 1)
    // and size 11, the centre is (8.5, 8.5) and the square starts at (3, 3).
    return QRectF(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
}

// ---- frame backgrounds -------------------------------------------------------------------

// The bottom bar's gradient, in frame coordinates (y from 0 to 108). Only vertical change, so
// any part of it can be copied or stretched sideways.
void bottomGradient(QPainter& p, const QRectF& area)
{
    // The gradient is fixed to frame rows 0 to 108 whatever area is filled. A part painted through
    // a translated painter therefore matches the same rows of the full bottom frame.
    QLinearGradient g(0, 0, 0, 108);
    g.setColorAt(0.0, QColor(0x1d, 0x22, 0x2b));
    g.setColorAt(0.5, QColor(0x15, 0x19, 0x20));
    g.setColorAt(1.0, QColor(0x0d, 0x0f, 0x13));
    p.fillRect(area, g);
    // The dark and light edge lines are drawn only when the area reaches the frame's row 0.
    if (area.top() <= 0) {
        p.fillRect(QRectF(area.left(), 0, area.width(), 1), QColor(0x0a, 0x0c, 0x10));
        p.fillRect(QRectF(area.left(), 1, area.width(), 1), kLine);
    }
}

void topGradient(QPainter& p, const QRectF& area)
{
    QLinearGradient g(0, 0, 0, 36);
    g.setColorAt(0.0, QColor(0x25, 0x2b, 0x36));
    g.setColorAt(1.0, QColor(0x18, 0x1c, 0x23));
    p.fillRect(area, g);
    // The dark seam at row 35 is drawn only when the area reaches the frame's last row.
    if (area.bottom() >= 35)
        p.fillRect(QRectF(area.left(), 35, area.width(), 1), QColor(0x0a, 0x0c, 0x10));
}

// ---- buttons ------------------------------------------------------------------------------

struct Face {
    // The button outline. Its bounding rectangle is the area the glyph and label are centred in.
    QPainterPath shape;
    QString glyphName;
    // Side of the square glyph in pixels.
    qreal glyphSize;
    QString label;  // optional short caption beside the glyph
    // Colour of the hot border and glow, of the pressed border, and of the pressed glyph when
    // glyphColor is left at its default.
    QColor accent = kAccent;
    QColor glyphColor = kGlyph;  // colour of the glyph at rest
};

QPainterPath pill(const QRectF& r)
{
    QPainterPath path;
    // The radius is half the shorter side, so the ends are fully round: a 90 x 31 pill gets radius
    // 15.5.
    const qreal radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A rounded panel: filled, then outlined with a one-pixel line (the pen stays set).
void roundedPanel(QPainter& p, const QRectF& r, qreal radius, const QBrush& fill, const QColor& line)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    p.setPen(QPen(line, 1));
    p.drawPath(path);
}

QPainterPath circle(const QPointF& c, qreal d)
{
    QPainterPath path;
    // d is a diameter, while addEllipse takes radii, hence the halving.
    path.addEllipse(c, d / 2, d / 2);
    return path;
}

void paintFace(QPainter& p, const Face& f, Look look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = f.shape.boundingRect();

    // Soft shadow under raised looks.
    if (look == Look::Normal || look == Look::Hot) {
        // The shadow is the same shape shifted 1.2 pixels down and filled with translucent black.
        // It is painted before the face, so only a sliver below the lower edge shows.
        p.translate(0, 1.2);
        p.fillPath(f.shape, QColor(0, 0, 0, 110));
        p.translate(0, -1.2);
    }

    QLinearGradient g(r.topLeft(), r.bottomLeft());
    QColor border;
    switch (look) {
    case Look::Normal:
        g.setColorAt(0, QColor(0x34, 0x3b, 0x48));
        g.setColorAt(1, QColor(0x1f, 0x24, 0x2d));
        border = QColor(0x45, 0x4e, 0x5e);
        break;
    case Look::Hot:
        g.setColorAt(0, QColor(0x3e, 0x48, 0x59));
        g.setColorAt(1, QColor(0x27, 0x2e, 0x3a));
        border = f.accent;
        break;
    case Look::Pressed:
        g.setColorAt(0, QColor(0x12, 0x15, 0x1b));
        g.setColorAt(1, QColor(0x1f, 0x25, 0x2f));
        border = f.accent.darker(130);
        break;
    case Look::Disabled:
        g.setColorAt(0, QColor(0x1f, 0x23, 0x2a));
        g.setColorAt(1, QColor(0x1a, 0x1d, 0x23));
        border = QColor(0x2a, 0x2f, 0x38);
        break;
    }
    p.fillPath(f.shape, g);

    if (look == Look::Hot) {
        // The glow radius is 0.6 of the longer side, so the 74 pixel record circle gets 44.4.
        QRadialGradient glow(r.center(), std::max(r.width(), r.height()) * 0.6);
        QColor a = f.accent;
        a.setAlpha(70);
        glow.setColorAt(0, a);
        a.setAlpha(0);
        glow.setColorAt(1, a);
        p.fillPath(f.shape, glow);
    }
    if (look == Look::Normal || look == Look::Hot) {
        // top sheen
        p.save();
        p.setClipPath(f.shape);
        // The sheen fades from faint white at the top to nothing halfway down. It is clipped to
        // the shape so it follows the rounded outline.
        QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.top() + r.height() * 0.5));
        sheen.setColorAt(0, QColor(255, 255, 255, 34));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.5), sheen);
        p.restore();
    }
    p.setPen(QPen(border, look == Look::Hot ? 1.4 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(f.shape);

    QColor gc = f.glyphColor;
    // Only a glyph in the default colour turns white when hot and accent-tinted when pressed. A
    // coloured glyph, such as the red record glyph, is lightened when hot and left as it is when
    // pressed.
    if (look == Look::Hot)
        gc = gc == kGlyph ? QColor(Qt::white) : gc.lighter(115);
    else if (look == Look::Pressed)
        gc = gc == kGlyph ? f.accent.lighter(130) : gc;
    else if (look == Look::Disabled)
        gc = kGlyphDim;
    // Pressed faces move their content one pixel right and down, matching the sunken gradient.
    const QPointF shift = look == Look::Pressed ? QPointF(1, 1) : QPointF(0, 0);

    QRectF content = r.translated(shift);
    // Without a label the glyph alone is centred. With one, glyph, gap and text are centred
    // together as a single group.
    if (f.label.isEmpty()) {
        glyph(p, f.glyphName, centred(content, f.glyphSize), gc);
    } else {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(9);
        font.setBold(true);
        // The 59 pixel CANCEL pill counts as narrow, while the 90 pixel BROWSE and OPTIONS pills
        // do not.
        const bool narrow = r.width() < 70;  // small pills get tighter type
        font.setLetterSpacing(QFont::AbsoluteSpacing, narrow ? 0.2 : 0.8);
        const QFontMetricsF fm(font);
        const qreal textW = fm.horizontalAdvance(f.label);
        const qreal gap = narrow ? 3 : 5;
        // For BROWSE, total = 15 + 5 + text width. x0 then places half of that total left of the
        // content's centre.
        const qreal total = f.glyphSize + gap + textW;
        const qreal x0 = content.center().x() - total / 2;
        glyph(p, f.glyphName, QRectF(x0, content.center().y() - f.glyphSize / 2, f.glyphSize, f.glyphSize), gc);
        p.setFont(font);
        p.setPen(look == Look::Disabled ? kGlyphDim : (look == Look::Normal ? kGlyph : QColor(Qt::white)));
        // Putting the baseline at the centre plus half the cap height centres the capitals
        // vertically on the glyph.
        p.drawText(QPointF(x0 + f.glyphSize + gap, content.center().y() + fm.capHeight() / 2), f.label);
    }
    p.restore();
}

// Window buttons: flat at rest, a tile appears when hot or pressed.
void paintWindowButton(QPainter& p, const QRectF& r, const QString& name, Look look, bool danger)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(r, 3.5, 3.5);
    // The red tile is chosen only when danger is set, which windowButtons does for close alone.
    const QColor hotFill = danger ? QColor(0xe0, 0x44, 0x4f) : QColor(0x3a, 0x43, 0x53);
    QColor gc = kGlyph;
    switch (look) {
    case Look::Normal:
        break;
    case Look::Hot:
        p.fillPath(tile, hotFill);
        gc = Qt::white;
        break;
    case Look::Pressed:
        p.fillPath(tile, hotFill.darker(140));
        gc = danger ? QColor(Qt::white) : kAccent.lighter(130);
        break;
    case Look::Disabled:
        gc = kGlyphDim;
        break;
    }
    // The glyph is always 11 pixels, centred in the tile for every look.
    glyph(p, name, centred(r, 11), gc);
    p.restore();
}

// ---- the bars -----------------------------------------------------------------------------

struct BarSet {
    // Picture size, the same for all four looks.
    int w, h;
    unsigned normal, hot, pressed, disabled;
    // For each look, background paints first and buttons paints on top of it.
    std::function<void(QPainter&)> background;
    std::function<void(QPainter&, Look)> buttons;
};

void renderBar(const BarSet& bar)
{
    // This array, not the struct's field order, decides which id gets which look. If one id
    // appears twice, the later look overwrites the earlier file; the restore bar relies on this,
    // since its disabled look is drawn as normal.
    const std::pair<unsigned, Look> looks[] = {
        {bar.normal, Look::Normal}, {bar.hot, Look::Hot}, {bar.pressed, Look::Pressed}, {bar.disabled, Look::Disabled}};
    for (const auto& [id, look] : looks) {
        QImage img = newImage(bar.w, bar.h);
        // Each picture gets a fresh painter. p.end() runs before save so all drawing is finished
        // in the image.
        QPainter p(&img);
        bar.background(p);
        bar.buttons(p, look);
        p.end();
        save(img, QStringLiteral("bitmaps/%1.png").arg(id));
    }
}

// The command bar (360 x 93) sits 7 pixels below the top of the bottom frame.
void commandBarBackground(QPainter& p)
{
    p.save();
    // Translating by -7 while filling frame rows 7 to 100 gives the bar's row 0 the gradient of
    // frame row 7. This lets the bar blend into the bottom frame.
    p.translate(0, -7);
    bottomGradient(p, QRectF(0, 7, 360, 93));
    p.restore();
    // A plate that joins the buttons into one console.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 26, 0, 68);
    g.setColorAt(0, QColor(0x0c, 0x0e, 0x12));
    g.setColorAt(1, QColor(0x16, 0x1a, 0x21));
    // The plate spans x 1.5 to 358.5 and y 26.5 to 67.5. The half-pixel coordinates put the
    // one-pixel outline on pixel centres.
    roundedPanel(p, QRectF(1.5, 26.5, 357, 41), 20.5, g, QColor(0x2a, 0x31, 0x3d));
    p.restore();
}

enum class CommandMode { Idle, Playing, Recording };

void commandButtons(QPainter& p, Look look, CommandMode mode)
{
    // Shapes stay inside the part of each item's rectangle that no neighbour overlaps.
    Face browse{pill(QRectF(6.5, 31.5, 90, 31)), QStringLiteral("folder"), 15, QStringLiteral("BROWSE")};
    // Play shows a stop glyph, slightly smaller at 13 pixels, in both the playing and recording
    // modes.
    Face play{circle(QPointF(118.5, 46.5), 30), mode == CommandMode::Idle ? QStringLiteral("play") : QStringLiteral("stop"),
              mode == CommandMode::Idle ? 15.0 : 13.0, {}};
    // The 74 pixel record circle is the largest face, with a red glyph and red accent. In
    // recording mode it shows a stop glyph, which is made white below.
    Face record{circle(QPointF(179.5, 45.5), 74), mode == CommandMode::Recording ? QStringLiteral("stop") : QStringLiteral("record"),
                mode == CommandMode::Recording ? 28.0 : 30.0, {}, kRecord, kRecord};
    Face restart{circle(QPointF(240.5, 46.5), 30), QStringLiteral("restart"), 15, {}, kRecord};
    Face options{pill(QRectF(263.5, 31.5, 90, 31)), QStringLiteral("gear"), 14, QStringLiteral("OPTIONS")};
    if (mode == CommandMode::Recording)
        record.glyphColor = QColor(Qt::white);
    // All five faces are painted with the same look, so one picture shows the whole bar in a
    // single state.
    for (const Face* f : {&browse, &play, &record, &restart, &options})
        paintFace(p, *f, look);

    // A red ring marks the record button as the main one.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = look == Look::Disabled ? QColor(0x5a, 0x2a, 0x30) : kRecord;
    if (look == Look::Normal)
        ring.setAlpha(150);
    p.setPen(QPen(ring, 2));
    // The ring's radius of 31 lies inside the record face's radius of 37. It follows the face's
    // one-pixel shift when pressed.
    p.drawEllipse(QPointF(179.5, 45.5) + (look == Look::Pressed ? QPointF(1, 1) : QPointF()), 31, 31);
    p.restore();
}

void windowBarBackground(QPainter& p, int frameY)
{
    p.save();
    // frameY is the bar's row within the top frame. Translating back gives the bar's 17 rows the
    // matching rows of the top gradient; main passes 10.
    p.translate(0, -frameY);
    topGradient(p, QRectF(0, frameY, 55, 17));
    p.restore();
}

void windowButtons(QPainter& p, Look look, bool maximised)
{
    paintWindowButton(p, QRectF(1, 1, 15, 15), QStringLiteral("minimize"), look, false);
    // maximised swaps the middle glyph to restore. This is the only difference between the window
    // bar and the restore bar.
    paintWindowButton(p, QRectF(19.5, 1, 15, 15), maximised ? QStringLiteral("restore") : QStringLiteral("maximize"), look,
                      false);
    paintWindowButton(p, QRectF(39.5, 1, 15, 15), QStringLiteral("close"), look, true);
}

// ---- pictures -----------------------------------------------------------------------------

// The small display in the bottom right corner (108 x 51, 28 pixels below the frame's top).
void displayPanel(QPainter& p)
{
    p.save();
    p.translate(0, -28);
    bottomGradient(p, QRectF(0, 28, 108, 51));
    p.restore();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 3, 0, 48);
    g.setColorAt(0, QColor(0x07, 0x09, 0x0c));
    g.setColorAt(1, QColor(0x10, 0x13, 0x18));
    roundedPanel(p, QRectF(1.5, 3.5, 105, 44), 8, g, kLine);
    p.restore();
}

void playingFrame(int n)
{
    QImage img = newImage(108, 51);
    QPainter p(&img);
    displayPanel(p);
    p.setRenderHint(QPainter::Antialiasing);
    glyph(p, QStringLiteral("play"), QRectF(10, 17, 17, 17), kAccent);
    // Seven level bars that move in a travelling wave, one step per picture.
    for (int i = 0; i < 7; ++i) {
        // The phase steps 2π/7 per picture, so picture n + 7 would equal picture n and the seven
        // pictures loop without a jump. Each bar lags its left neighbour by 0.9 of a step.
        const double phase = (n + i * 0.9) * (2 * M_PI / 7);
        // level runs from 0.3 to 1.0, giving bar heights of 9 to 30 pixels. For example, a sine of
        // 0 gives 0.65 and 19.5 pixels.
        const double level = 0.3 + 0.7 * (0.5 + 0.5 * std::sin(phase));
        const qreal hgt = 30 * level;
        // Bars stand on y 40.5 and grow upward, spaced 9.5 pixels apart starting at x 36.
        const QRectF bar(36 + i * 9.5, 40.5 - hgt, 6, hgt);
        QLinearGradient g(0, 10, 0, 41);
        g.setColorAt(0, kAccent.lighter(140));
        g.setColorAt(1, kAccentDeep);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
    p.end();
    // Saved as 144 + n, so n from 0 to 6 covers 144 to 150.
    save(img, QStringLiteral("bitmaps/%1.png").arg(144 + n));
}

void recordingFrame(unsigned id, bool lit)
{
    QImage img = newImage(108, 51);
    QPainter p(&img);
    displayPanel(p);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(18, 25.5);
    // Only the lit picture gets the soft red halo behind the dot.
    if (lit) {
        QRadialGradient glow(c, 13);
        glow.setColorAt(0, QColor(0xff, 0x4d, 0x5e, 150));
        glow.setColorAt(1, QColor(0xff, 0x4d, 0x5e, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 13, 13);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? kRecord : QColor(0x5a, 0x22, 0x2a));
    p.drawEllipse(c, 6.5, 6.5);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(lit ? kRecord : QColor(0x7a, 0x32, 0x3a));
    p.drawText(QPointF(30, 29), QStringLiteral("REC"));
    p.end();
    save(img, QStringLiteral("bitmaps/%1.png").arg(id));
}

void frameTop()
{
    QImage img = newImage(808, 36);
    QPainter p(&img);
    topGradient(p, QRectF(0, 0, 808, 36));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, 808, 1), QColor(0x3a, 0x42, 0x51));
    glyph(p, QStringLiteral("logo"), QRectF(14, 8, 20, 20), kAccent);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kText);
    p.drawText(QPointF(42, 23), QStringLiteral("Tessaly"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(QColor(0x7d, 0x87, 0x99));
    p.drawText(QPointF(111, 23), QStringLiteral("Flash to video"));
    p.end();
    // Saved under 215, the number IDB_FRAME_TOP gives the top edge.
    save(img, QStringLiteral("bitmaps/215.png"));
}

void frameSide(unsigned id, int w, bool left)
{
    // Both sides are 486 rows high. Only the width and the direction of shading differ between
    // left and right.
    QImage img = newImage(w, 486);
    QPainter p(&img);
    // Horizontal gradient from the outer colour at the window edge to the inner colour at the
    // player side.
    QLinearGradient g(0, 0, w, 0);
    const QColor outer(0x1b, 0x1f, 0x27), inner(0x13, 0x16, 0x1c);
    g.setColorAt(0, left ? outer : inner);
    g.setColorAt(1, left ? inner : outer);
    p.fillRect(img.rect(), g);
    // a light rim on the outside, a dark seam against the player area
    p.fillRect(QRect(left ? 0 : w - 1, 0, 1, 486), QColor(0x3a, 0x42, 0x51));
    p.fillRect(QRect(left ? w - 1 : 0, 0, 1, 486), QColor(0x08, 0x0a, 0x0d));
    p.end();
    save(img, QStringLiteral("bitmaps/%1.png").arg(id));
}

void frameBottom()
{
    QImage img = newImage(808, 108);
    QPainter p(&img);
    bottomGradient(p, QRectF(0, 0, 808, 108));
    p.setRenderHint(QPainter::Antialiasing);
    // The movie information sits on an inset panel beside the information button.
    roundedPanel(p, QRectF(96.5, 20.5, 124, 68), 8, QColor(0x0b, 0x0d, 0x11, 200), QColor(0x26, 0x2c, 0x37));
    // light rims where the frame meets the outside
    p.fillRect(QRectF(0, 2, 1, 106), QColor(0x3a, 0x42, 0x51));
    p.fillRect(QRectF(807, 2, 1, 106), QColor(0x3a, 0x42, 0x51));
    p.end();
    save(img, QStringLiteral("bitmaps/196.png"));
}

void pageBackground()
{
    QImage img = newImage(48, 48);
    QPainter p(&img);
    // Dots sit at 6, 18, 30 and 42 on each axis, 12 apart and 6 from every edge. Copies of the 48
    // pixel tile therefore keep the same spacing across their seams.
    p.fillRect(img.rect(), QColor(0x10, 0x13, 0x18));
    p.setRenderHint(QPainter::Antialiasing);
    // a quiet dot grid that tiles without seams
    for (int y = 0; y < 48; y += 12)
        for (int x = 0; x < 48; x += 12) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x1b, 0x20, 0x28));
            p.drawEllipse(QPointF(x + 6, y + 6), 1.1, 1.1);
        }
    p.end();
    save(img, QStringLiteral("bitmaps/195.png"));
}

void progressPictures()
{
    // 213: the conversion window, 250 x 91.
    QImage bg = newImage(250, 91);
    QPainter p(&bg);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 91);
    g.setColorAt(0, QColor(0x22, 0x27, 0x31));
    g.setColorAt(1, QColor(0x12, 0x15, 0x1b));
    p.fillRect(bg.rect(), g);
    QPainterPath edge;
    edge.addRoundedRect(QRectF(0.5, 0.5, 249, 90), 6, 6);
    p.setPen(QPen(kLine, 1));
    p.drawPath(edge);
    // the logo in a disc on the left
    QPainterPath disc = circle(QPointF(36, 32), 40);
    QLinearGradient dg(0, 12, 0, 52);
    dg.setColorAt(0, kAccent);
    dg.setColorAt(1, kAccentDeep);
    p.fillPath(disc, dg);
    glyph(p, QStringLiteral("logo"), QRectF(24, 20, 24, 24), Qt::white);
    // the track the bar fills, at (71, 14), 168 x 22
    roundedPanel(p, QRectF(70.5, 13.5, 169, 23), 4, QColor(0x08, 0x0a, 0x0d), QColor(0x33, 0x3a, 0x47));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(font);
    p.setPen(QColor(0x7d, 0x87, 0x99));
    p.drawText(QPointF(72, 52), QStringLiteral("CONVERTING"));
    p.end();
    save(bg, QStringLiteral("bitmaps/213.png"));

    // 212: the filled bar, 168 x 22; any left part of it may be shown.
    QImage bar = newImage(168, 22);
    QPainter b(&bar);
    QLinearGradient bgd(0, 0, 0, 22);
    bgd.setColorAt(0, kAccent.lighter(125));
    bgd.setColorAt(0.5, kAccent);
    bgd.setColorAt(1, kAccentDeep);
    b.fillRect(bar.rect(), bgd);
    b.setRenderHint(QPainter::Antialiasing);
    // Stripes start at x -22 so the first slanted band already covers the left edge. Each band is
    // 6 wide, leans 22 pixels over the bar's height and repeats every 12.
    for (int x = -22; x < 168; x += 12) {  // diagonal stripes
        QPainterPath s;
        s.moveTo(x, 22);
        s.lineTo(x + 6, 22);
        s.lineTo(x + 28, 0);
        s.lineTo(x + 22, 0);
        s.closeSubpath();
        b.fillPath(s, QColor(255, 255, 255, 28));
    }
    // A light top line and a dark bottom line give the bar depth. They span the whole width, so
    // any left part still shows both.
    b.fillRect(QRectF(0, 0, 168, 1), QColor(255, 255, 255, 90));
    b.fillRect(QRectF(0, 21, 168, 1), QColor(0, 0, 0, 80));
    b.end();
    save(bar, QStringLiteral("bitmaps/212.png"));

    // 208 to 211: the cancel button, 62 x 26, placed at (90, 64) on the window.
    BarSet cancel{62, 26, 208, 211, 209, 210,
                  [&](QPainter& q) { q.drawImage(QPoint(0, 0), bg, QRect(90, 64, 62, 26)); },
                  [](QPainter& q, Look look) {
                      // The pill is 59 pixels wide, so paintFace uses the narrow type and a 3
                      // pixel gap.
                      Face f{pill(QRectF(1.5, 2.5, 59, 21)), QStringLiteral("close"), 9, QStringLiteral("CANCEL"), kRecord};
                      paintFace(q, f, look);
                  }};
    // The ids are normal 208, hot 211, pressed 209 and disabled 210, as in Resource.h. The
    // background lambda copies bg by reference, so renderBar must run while bg is finished and
    // still in scope.
    renderBar(cancel);
}

void aboutPicture()
{
    QImage img = newImage(400, 250);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 400, 250);
    g.setColorAt(0, QColor(0x1f, 0x25, 0x30));
    g.setColorAt(1, QColor(0x0c, 0x0e, 0x12));
    p.fillRect(img.rect(), g);
    QRadialGradient glow(QPointF(90, 95), 150);
    glow.setColorAt(0, QColor(0x37, 0xb6, 0xff, 60));
    glow.setColorAt(1, QColor(0x37, 0xb6, 0xff, 0));
    p.fillRect(img.rect(), glow);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(40, 50, 96, 96), 22, 22);
    QLinearGradient tg(0, 50, 0, 146);
    tg.setColorAt(0, kAccent);
    tg.setColorAt(1, kAccentDeep);
    p.fillPath(tile, tg);
    glyph(p, QStringLiteral("logo"), QRectF(52, 62, 72, 72), Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kText);
    p.drawText(QPointF(160, 100), QStringLiteral("Tessaly"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(13);
    p.setFont(sub);
    p.setPen(QColor(0x9a, 0xa5, 0xb8));
    p.drawText(QPointF(162, 124), QStringLiteral("Flash movies to video"));
    p.fillRect(QRectF(40, 180, 320, 1), kLine);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(QColor(0x7d, 0x87, 0x99));
    p.drawText(QPointF(40, 205), QStringLiteral("Orbelin Tessaly"));
    p.drawText(QPointF(40, 222), QStringLiteral("\u00a9 Orbelin. All rights reserved."));
    QPainterPath edge;
    edge.addRoundedRect(QRectF(0.5, 0.5, 399, 249), 7, 7);
    p.setPen(QPen(kLine, 1));
    p.drawPath(edge);
    p.end();
    save(img, QStringLiteral("bitmaps/214.png"));
}

void icons()
{
    // These are the same sizes as kIconSizes in Resources.cpp, so LoadIcon finds every file
    // written here.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage img = newImage(size, size);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        const qreal m = size / 16.0;
        // m is one sixteenth of the size: the tile is inset m / 2 on each side and rounded at 22
        // percent of the size. At 32 pixels that gives an inset of 1 and a corner radius of 7.04.
        tile.addRoundedRect(QRectF(m * 0.5, m * 0.5, size - m, size - m), size * 0.22, size * 0.22);
        QLinearGradient g(0, 0, 0, size);
        g.setColorAt(0, kAccent);
        g.setColorAt(1, kAccentDeep);
        p.fillPath(tile, g);
        glyph(p, QStringLiteral("logo"), QRectF(size * 0.12, size * 0.12, size * 0.76, size * 0.76), Qt::white);
        p.end();
        save(img, QStringLiteral("icons/219-%1.png").arg(size));
    }
    // The folder icon exists only at 16 and 32 pixels, so LoadIconPixmap returns its 16 pixel
    // file.
    for (int size : {16, 32}) {
        QImage img = newImage(size, size);
        QPainter p(&img);
        glyph(p, QStringLiteral("folder-open"), QRectF(0, 0, size, size), QColor(0xff, 0xc8, 0x57));
        p.end();
        save(img, QStringLiteral("icons/225-%1.png").arg(size));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The application object comes first because QFont and text drawing need it, even when the
    // arguments are wrong.
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessaly-artgen SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    // Glyphs are read from the glyphs folder of SOURCE_DIR as name.svg.
    g_glyphDir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/glyphs");
    g_outDir = QString::fromLocal8Bit(argv[2]);

    // Bars: item rectangles as in the main window's tables.
    renderBar({360, 93, 143, 142, 140, 141, commandBarBackground,
               [](QPainter& p, Look l) { commandButtons(p, l, CommandMode::Idle); }});
    // The fields after the size are normal, hot, pressed and disabled: 168, 167, 166 and 175 are
    // the playing bar's four constants.
    renderBar({360, 93, 168, 167, 166, 175, commandBarBackground,
               [](QPainter& p, Look l) { commandButtons(p, l, CommandMode::Playing); }});
    renderBar({360, 93, 171, 170, 169, 176, commandBarBackground,
               [](QPainter& p, Look l) { commandButtons(p, l, CommandMode::Recording); }});
    // The window bar sits 10 rows into the top frame, and its ids 139, 138, 136 and 137 are the
    // IDB_WINDOW constants.
    renderBar({55, 17, 139, 138, 136, 137, [](QPainter& p) { windowBarBackground(p, 10); },
               [](QPainter& p, Look l) { windowButtons(p, l, false); }});
    // The restore bar has no disabled picture of its own: 174 serves as normal and disabled.
    renderBar({55, 17, 174, 173, 172, 174, [](QPainter& p) { windowBarBackground(p, 10); },
               [](QPainter& p, Look l) { windowButtons(p, l == Look::Disabled ? Look::Normal : l, true); }});
    renderBar({66, 31, 203, 202, 200, 201,
               [](QPainter& p) {
                   // The menu button sits 40 rows into the bottom frame. The opposite translate
                   // undoes the shift, so the button is drawn in bar coordinates.
                   p.translate(0, -40);
                   bottomGradient(p, QRectF(0, 40, 66, 31));
                   p.translate(0, 40);
               },
               [](QPainter& p, Look l) {
                   paintFace(p, Face{pill(QRectF(1.5, 2.5, 63, 26)), QStringLiteral("menu"), 12, QStringLiteral("MENU")}, l);
               }});
    renderBar({48, 47, 207, 206, 204, 205,
               [](QPainter& p) {
                   // The information button sits 29 rows into the bottom frame, undone the same
                   // way before its face is drawn.
                   p.translate(0, -29);
                   bottomGradient(p, QRectF(0, 29, 48, 47));
                   p.translate(0, 29);
               },
               [](QPainter& p, Look l) {
                   paintFace(p, Face{circle(QPointF(24, 23), 40), QStringLiteral("info"), 18, {}}, l);
               }});

    // Seven animation pictures, matching the seven phase steps in playingFrame.
    for (int n = 0; n < 7; ++n)
        playingFrame(n);
    recordingFrame(177, true);
    recordingFrame(178, false);
    frameTop();
    // The left side is 16 pixels wide and the right side 18.
    frameSide(197, 16, true);
    frameSide(198, 18, false);
    frameBottom();
    pageBackground();
    progressPictures();
    aboutPicture();
    icons();
    // Every picture is attempted before this point. Any write or glyph failure turns the exit code
    // into 1, while bad arguments gave 2 earlier.
    return g_failed ? 1 : 0;
}
