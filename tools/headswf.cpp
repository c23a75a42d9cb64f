// tessaly-headswf OUT.swf: writes the intro movie "head.swf" that plays on the player page until
// the first movie is played: the program's mark and name, animated, looping. The build runs it,
// so the intro is drawn by the program's own engine from a movie the program's own writer made.
#include "tests/flash/SwfWriter.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tessaly::test;

namespace {

// The stage is 500 by 300 pixels. Every coordinate below is in pixels and is turned into twips
// only when it reaches the writer.
constexpr int kWidth = 500, kHeight = 300;
constexpr int kFrames = 96;  // four seconds at 24 frames per second
constexpr int kDefineShape3 = 32, kPlaceObject2 = 26, kRemoveObject2 = 28;
// SWF coordinates count twentieths of a pixel, so one pixel is 20 twips.
constexpr int kTwips = 20;

int tw(double px)
{
    // Rounds to the nearest twip, so tw(9.5) gives 190 and tw(12.34) gives 247.
    return int(std::lround(px * kTwips));
}

// The outline of a painter path as shape records: cubic pieces become two quadratic ones each.
void addPath(ShapeBuilder& s, const QPainterPath& path, double dx, double dy)
{
    // Holds the pen's current point, because a cubic's first control point is implied by the
    // element before it and is not stored in the curve element.
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x + dx, e.y + dy);
        if (e.type == QPainterPath::MoveToElement) {
            s.moveTo(tw(p.x()), tw(p.y()));
            last = p;
        } else if (e.type == QPainterPath::LineToElement) {
            s.lineTo(tw(p.x()), tw(p.y()));
            last = p;
        } else if (e.type == QPainterPath::CurveToElement) {
            // A CurveToElement is followed by two data elements holding the second control point
            // and the end point. The loop reads them here and skips them at the bottom. Element
            // types other than move, line and curve are ignored.
            const QPainterPath::Element e2 = path.elementAt(i + 1), e3 = path.elementAt(i + 2);
            const QPointF c1 = p, c2(e2.x + dx, e2.y + dy), end(e3.x + dx, e3.y + dy);
            // Split at the middle, then one quadratic per half.
            const QPointF m01 = (last + c1) / 2, m12 = (c1 + c2) / 2, m23 = (c2 + end) / 2;
            const QPointF a = (m01 + m12) / 2, b = (m12 + m23) / 2, mid = (a + b) / 2;
            // Each half keeps its end points and midpoint. The quadratic control point is
            // (3(c1+c2) - (p0+p3))/4 of that half's cubic, so the halves meet exactly at mid.
            const QPointF q1 = (3 * (m01 + a) - (last + mid)) / 4;
            const QPointF q2 = (3 * (b + m23) - (mid + end)) / 4;
            s.curveTo(tw(q1.x()), tw(q1.y()), tw(mid.x()), tw(mid.y()));
            s.curveTo(tw(q2.x()), tw(q2.y()), tw(end.x()), tw(end.y()));
            last = end;
            // Skips the two data elements that were already used above.
            i += 2;
        }
    }
}

double ease(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Cubic ease-out from 0 to 1: fast at first, then settling. For example, t = 0.5 gives 1 -
    // 0.125 = 0.875.
    return 1 - std::pow(1 - t, 3);
}

double ramp(int frame, int from, int to)
{
    // Progress from frame `from` to frame `to`, clamped by ease. Earlier frames give 0 and later
    // frames give 1. For example, ramp(10, 0, 20) = 0.875. The callers always pass from < to.
    return ease(double(frame - from) / double(to - from));
}

// Colour transform that fades to `alpha` (0..1) and lifts the colours by `glow` (0..255).
void fade(Place& p, double alpha, int glow = 0)
{
    p.hasCx = true;
    // 256 is full opacity in the alpha multiplier, so an alpha of 0.5 gives 128.
    p.mult[3] = int(std::lround(256 * std::clamp(alpha, 0.0, 1.0)));
    p.add[0] = p.add[1] = p.add[2] = glow;
}

}  // namespace

int main(int argc, char** argv)
{
    // The application object is built before any QFont is used, because turning text into paths
    // needs the font system it sets up.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessaly-headswf OUT.swf\n");
        return 2;
    }

    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(74);
    titleFont.setBold(true);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    QFont subFont(QStringLiteral("DejaVu Sans"));
    subFont.setPixelSize(17);
    subFont.setLetterSpacing(QFont::AbsoluteSpacing, 3.5);

    QPainterPath title;
    title.addText(0, 0, titleFont, QStringLiteral("Tessaly"));
    QPainterPath sub;
    sub.addText(0, 0, subFont, QStringLiteral("FLASH MOVIES TO VIDEO"));
    // Both text paths are built at origin (0, 0), so their bounds give the glyph offsets that the
    // placements below correct for.
    const QRectF tb = title.boundingRect();

    // The mark (a screen with a bolt, as the program's icon) is 24 units drawn 5 pixels each.
    const double unit = 5.0;
    // The mark's outline runs from x = 3 to x = 21, which is 18 units. So this is the width the
    // mark takes up in the centred group, not the full 24-unit grid.
    const double markSize = 18 * unit;
    const double gap = 26;
    const double groupWidth = markSize + gap + tb.width();
    // Centres the mark, the gap and the name as one group across the stage width.
    const double left = (kWidth - groupWidth) / 2;
    const QPointF markCentre(left + markSize / 2, kHeight / 2.0 - 12);
    // Subtracting tb.left() makes the name's visible left edge land exactly one gap after the
    // mark.
    const double textX = left + markSize + gap - tb.left();
    const double baseline = kHeight / 2.0 + 14;

    SwfWriter w(kWidth, kHeight, 24, 8);
    w.background({0x12, 0x16, 0x20});

    // 1: the glow behind the mark.
    {
        ShapeBuilder s;
        // In a SWF gradient the unit square is 32768 twips wide, so scaling by r/16384 makes the
        // radial fill reach radius r (120 pixels). At that radius it has faded to fully
        // transparent.
        const int r = tw(120);
        const int f = s.gradient(0x12, double(r) / 16384, 0, 0, {{0, {0x37, 0xb6, 0xff, 120}}, {255, {0x37, 0xb6, 0xff, 0}}});
        s.style(f, 0).moveTo(-r, -r).lineTo(r, -r).lineTo(r, r).lineTo(-r, r).lineTo(-r, -r);
        w.tag(kDefineShape3, s.define(1));
    }
    // 2: the mark, centred on its own origin.
    {
        ShapeBuilder s;
        const int line = s.line(tw(1.9 * unit), {0xe8, 0xf4, 0xff, 255});
        // Maps the 24-unit icon grid onto pixels around the shape's origin. For example, P(3, 19)
        // gives (-45, 35) pixels, which is (-900, 700) twips.
        auto P = [&](double x, double y) { return QPoint(tw((x - 12) * unit), tw((y - 12) * unit)); };
        s.style(0, 0, line);
        QPoint a = P(3, 19);
        s.moveTo(a.x(), a.y());
        auto L = [&](double x, double y) { const QPoint q = P(x, y); s.lineTo(q.x(), q.y()); };
        auto Q = [&](double cx, double cy, double x, double y) {
            const QPoint c = P(cx, cy), q = P(x, y);
            s.curveTo(c.x(), c.y(), q.x(), q.y());
        };
        // A rounded rectangle from (3, 5) to (21, 19), stroked only, with corner curves of radius
        // 2 units.
        L(3, 7); Q(3, 5, 5, 5); L(19, 5); Q(21, 5, 21, 7); L(21, 17); Q(21, 19, 19, 19); L(3, 19);
        const int bolt = s.gradient(0x10, tw(12 * unit) / 16384.0, 0, 0,
                                    {{0, {0xff, 0xd5, 0x4a, 255}}, {255, {0xff, 0x8a, 0x1e, 255}}});
        s.style(bolt, 0, 0);
        a = P(13.5, 6.5);
        s.moveTo(a.x(), a.y());
        // The bolt is a closed polygon ending at its start point (13.5, 6.5), filled with a linear
        // orange gradient.
        L(7.5, 13); L(11.5, 13); L(9.5, 17.5); L(16.5, 10.5); L(12.5, 10.5); L(14.5, 6.5); L(13.5, 6.5);
        w.tag(kDefineShape3, s.define(2));
    }
    // 3: the name; 4: the line under it.
    {
        ShapeBuilder s;
        s.style(s.solid({0xf4, 0xf7, 0xff, 255}), 0);
        addPath(s, title, 0, 0);
        w.tag(kDefineShape3, s.define(3));
    }
    {
        ShapeBuilder s;
        s.style(s.solid({0x8f, 0xa3, 0xc4, 255}), 0);
        addPath(s, sub, 0, 0);
        w.tag(kDefineShape3, s.define(4));
    }
    // 5: the shine that sweeps over the name (seen only through the name's outline).
    {
        ShapeBuilder s;
        s.style(s.solid({0x9f, 0xdc, 0xff, 200}), 0);
        // A slanted band about 22 pixels wide. Its x range of -44 to 8 starts it to the left of
        // each placement point.
        s.moveTo(tw(-14), tw(-60)).lineTo(tw(8), tw(-60)).lineTo(tw(-22), tw(30)).lineTo(tw(-44), tw(30)).lineTo(tw(-14), tw(-60));
        w.tag(kDefineShape3, s.define(5));
    }
    // 6: an accent rule in the program's blue.
    {
        ShapeBuilder s;
        // The linear gradient spans the name's width and is centred under it. It is transparent at
        // both ends and fully opaque at ratio 60, so the rule brightens left of centre.
        const int f = s.gradient(0x10, tw(tb.width()) / 32768.0, tw(tb.width() / 2), 0,
                                 {{0, {0x37, 0xb6, 0xff, 0}}, {60, {0x37, 0xb6, 0xff, 255}}, {255, {0x37, 0xb6, 0xff, 0}}});
        s.style(f, 0).moveTo(0, 0).lineTo(tw(tb.width()), 0).lineTo(tw(tb.width()), tw(2)).lineTo(0, tw(2)).lineTo(0, 0);
        w.tag(kDefineShape3, s.define(6));
    }

    // Centres the subtitle's glyphs under the name's glyphs, correcting both paths' left offsets.
    const double subX = textX + tb.left() + (tb.width() - sub.boundingRect().width()) / 2 - sub.boundingRect().left();
    for (int f = 0; f < kFrames; ++f) {
        // In frames 86 to 95 every layer fades out. At frame 95 out is 0, so the loop restarts
        // from the same empty state in which frame 0 begins.
        const double out = 1 - ramp(f, 86, 95);  // the last frames fade towards the loop's start
        // One pulse takes 48 frames, so exactly two fit in the 96-frame loop and the glow has no
        // jump when it wraps.
        const double pulse = 0.5 + 0.5 * std::sin(f * 2 * M_PI / 48.0);

        Place glow;
        glow.depth = 1;
        // The character is placed only on the first frame. On later frames only the object already
        // at this depth is changed.
        glow.character = f == 0 ? 1 : 0;
        glow.move = f != 0;
        glow.tx = tw(markCentre.x());
        glow.ty = tw(markCentre.y());
        // Grows from 0.6 to 1.1 over frames 0 to 20, then breathes by a factor between 0.92 and
        // 1.04.
        glow.scale = (0.6 + 0.5 * ramp(f, 0, 20)) * (0.92 + 0.12 * pulse);
        fade(glow, ramp(f, 0, 14) * (0.7 + 0.3 * pulse) * out);
        w.tag(kPlaceObject2, PlaceObject2(glow));

        Place mark;
        mark.depth = 2;
        mark.character = f == 0 ? 2 : 0;
        mark.move = f != 0;
        mark.tx = tw(markCentre.x());
        mark.ty = tw(markCentre.y());
        mark.scale = 0.3 + 0.7 * ramp(f, 0, 16);
        fade(mark, ramp(f, 0, 10) * out);
        w.tag(kPlaceObject2, PlaceObject2(mark));

        Place name;
        name.depth = 3;
        name.character = f == 0 ? 3 : 0;
        name.move = f != 0;
        // Slides in from 60 pixels to the right while fading in during frames 8 to 24.
        name.tx = tw(textX + 60 * (1 - ramp(f, 8, 28)));
        name.ty = tw(baseline);
        fade(name, ramp(f, 8, 24) * out);
        w.tag(kPlaceObject2, PlaceObject2(name));

        // The shine: the name again as a mask over the moving band.
        if (f == 30) {
            Place mask;
            mask.depth = 4;
            mask.character = 3;
            mask.tx = tw(textX);
            mask.ty = tw(baseline);
            // A clip layer at depth 4 with clipDepth 5 masks depth 5. So the band shows only
            // inside the name's glyphs.
            mask.clipDepth = 5;
            w.tag(kPlaceObject2, PlaceObject2(mask));
        }
        if (f >= 30 && f <= 56) {
            Place band;
            band.depth = 5;
            band.character = f == 30 ? 5 : 0;
            band.move = f != 30;
            // Sweeps the band from 20 pixels before the name's left edge to 60 pixels past its
            // right edge over frames 30 to 56.
            band.tx = tw(textX + tb.left() - 20 + (tb.width() + 80) * ramp(f, 30, 56));
            band.ty = tw(baseline);
            w.tag(kPlaceObject2, PlaceObject2(band));
        }
        if (f == 57) {
            // Each RemoveObject2 body is just a 16-bit little-endian depth. The band (depth 5) is
            // removed first, then its mask (depth 4).
            w.tag(kRemoveObject2, QByteArray("\x05\x00", 2));
            w.tag(kRemoveObject2, QByteArray("\x04\x00", 2));
        }

        if (f >= 14) {
            Place rule;
            rule.depth = 6;
            rule.character = f == 14 ? 6 : 0;
            rule.move = f != 14;
            rule.tx = tw(textX + tb.left());
            rule.ty = tw(baseline + 18);
            fade(rule, ramp(f, 14, 30) * out);
            w.tag(kPlaceObject2, PlaceObject2(rule));
        }
        if (f >= 18) {
            Place s;
            s.depth = 7;
            s.character = f == 18 ? 4 : 0;
            s.move = f != 18;
            s.tx = tw(subX);
            // The subtitle rises 8 pixels into place while it fades in over frames 18 to 34.
            s.ty = tw(baseline + 44 + 8 * (1 - ramp(f, 18, 34)));
            fade(s, ramp(f, 18, 34) * out);
            w.tag(kPlaceObject2, PlaceObject2(s));
        }
        w.showFrame();
    }

    QFile out(QString::fromLocal8Bit(argv[1]));
    // If the file cannot be opened or written, the program exits with status 1. A missing argument
    // exits with 2.
    if (!out.open(QIODevice::WriteOnly) || out.write(w.finish('C')) < 0) {
        std::fprintf(stderr, "tessaly-headswf: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
