// What MovieClip scripts draw with beyond plain colour: pictures attached and used as fills,
// gradient fills and lines, filters, blend modes, cached and opaque backgrounds, scroll
// rectangles, and the concatenated parts of `transform`.
#include "flash/avm1/ScriptGraphics.h"

#include <cmath>

namespace flash::avm1::Builtins {

using player::DisplayObject;

namespace {

// Creates the clip's drawing on first use, so every drawing method can assume one exists.
player::Drawing& DrawingOf(DisplayObject& d)
{
    if (!d.drawing)
        d.drawing = std::make_unique<player::Drawing>();
    return *d.drawing;
}

// Closes the fill being drawn back to where it started (as endFill and a new fill do).
void CloseFill(DisplayObject& d, player::Drawing& pen)
{
    // Nothing to close when no fill is open (fillLayer is -1) or when the index no longer names a
    // layer that holds a fill.
    if (pen.fillLayer < 0 || pen.fillLayer >= int(pen.geometry.layers.size()) || pen.geometry.layers[std::size_t(pen.fillLayer)].fills.empty())
        return;
    auto& fill = pen.geometry.layers[std::size_t(pen.fillLayer)].fills.back();
    // Adds the closing edge only if the pen is elsewhere, so a shape that already ended at its
    // start gets no zero-length segment.
    if (fill.path.currentPosition() != pen.fillStart)
        fill.path.lineTo(pen.fillStart);
    fill.path.closeSubpath();
    // -1 marks that no fill is open, so later calls here do nothing.
    pen.fillLayer = -1;
    (void)d;
}

// Starts a fill the way beginFill does: its own layer, with lines drawn meanwhile above it.
void StartFill(DisplayObject& d, swf::FillStyle style)
{
    player::Drawing& dr = DrawingOf(d);
    // An open fill is closed before the new one begins, so each fill shape is closed on its own.
    CloseFill(d, dr);
    geom::ShapeLayer layer;
    geom::FillPath fill;
    fill.style = std::move(style);
    fill.path.setFillRule(Qt::OddEvenFill);
    // The fill begins at the pen's current position, which is also saved as fillStart for closing.
    fill.path.moveTo(dr.at);
    layer.fills.push_back(std::move(fill));
    dr.geometry.layers.push_back(std::move(layer));
    dr.fillLayer = int(dr.geometry.layers.size()) - 1;
    dr.fillStart = dr.at;
    // When a line style is active, it is copied onto a fresh layer above the new fill with an
    // empty path. Lines drawn after this point then appear over the fill, while earlier segments
    // stay in their own layer.
    if (dr.strokeLayer >= 0 && dr.strokeLayer < int(dr.geometry.layers.size()) && !dr.geometry.layers[std::size_t(dr.strokeLayer)].strokes.empty()) {
        geom::ShapeLayer lines;
        lines.strokes.push_back(dr.geometry.layers[std::size_t(dr.strokeLayer)].strokes.back());
        lines.strokes.back().path = QPainterPath();
        dr.geometry.layers.push_back(std::move(lines));
        dr.strokeLayer = int(dr.geometry.layers.size()) - 1;
    }
}

// Reads the named property of o and converts it by the machine's number rules.
double Num(Machine& m, const Value& o, const char* name) { return m.toNumber(m.get(o, QString::fromLatin1(name))); }

// A gradient's matrix from a Matrix object (pixels), a {matrixType: "box"} object, or an old
// {a, b, d, e, g, h} one, as the engine's gradient matrix: the gradient square in twips.
swf::Matrix GradientMatrix(Machine& m, const Value& v)
{
    swf::Matrix g;
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // Box form. Example: w = h = 100, r = 0, x = y = 0 gives a = d = 100 / 1638.4 ≈ 0.061, b = c =
    // 0, and a centre of (50, 50) pixels.
    if (m.toString(m.get(v, QStringLiteral("matrixType"))) == QLatin1String("box")) {
        const double w = Num(m, v, "w"), h = Num(m, v, "h"), r = Num(m, v, "r");
        // As Matrix.createGradientBox: rotate, then scale the 1638.4-pixel square to the box.
        a = std::cos(r) * w / 1638.4;
        b = std::sin(r) * h / 1638.4;
        c = -std::sin(r) * w / 1638.4;
        d = std::cos(r) * h / 1638.4;
        tx = Num(m, v, "x") + w / 2;
        ty = Num(m, v, "y") + h / 2;
    } else if (m.get(v, QStringLiteral("tx")).isUndefined() && !m.get(v, QStringLiteral("g")).isUndefined()) {
        a = Num(m, v, "a") / 1638.4;
        b = Num(m, v, "b") / 1638.4;
        c = Num(m, v, "d") / 1638.4;
        d = Num(m, v, "e") / 1638.4;
        tx = Num(m, v, "g");
        ty = Num(m, v, "h");
    } else {
        // Otherwise the object is read as a Matrix, with its values taken unchanged.
        a = Num(m, v, "a");
        b = Num(m, v, "b");
        c = Num(m, v, "c");
        d = Num(m, v, "d");
        tx = Num(m, v, "tx");
        ty = Num(m, v, "ty");
    }
    // NaN or infinite parts become 0, so a bad script value gives a degenerate matrix instead of
    // passing non-finite numbers on.
    const auto finite = [](double x) { return std::isfinite(x) ? x : 0.0; };
    g.a = finite(a);
    g.b = finite(b);
    g.c = finite(c);
    g.d = finite(d);
    // The translation goes from pixels to twips (×20); the linear part is not scaled.
    g.tx = finite(tx) * 20;
    g.ty = finite(ty) * 20;
    return g;
}

// beginGradientFill and lineGradientStyle share their arguments: type, colours, alphas
// (0..100), ratios (0..255), matrix, spread, interpolation, focal point. Anything malformed
// leaves the style unchanged, as the player does.
bool ReadGradient(Machine& m, const std::vector<Value>& args, swf::FillStyle& out)
{
    // Five to eight arguments are allowed. Spread, interpolation and focal point exist only from
    // version 8, so extra arguments below that version reject the call.
    if (args.size() < 5 || args.size() > 8 || (args.size() > 5 && m.version() < 8))
        return false;
    const QString type = m.toString(args[0]);
    if (type != QLatin1String("linear") && type != QLatin1String("radial"))
        return false;
    if (!args[1].isObject() || !args[2].isObject() || !args[3].isObject() || !args[4].isObject())
        return false;
    const auto length = [&](const Value& v) { return m.toInt32(m.get(v, QStringLiteral("length"))); };
    const int n = length(args[1]);
    // Colours, alphas and ratios must have the same length. Equal lengths of 0 pass and give a
    // gradient with no stops.
    if (n != length(args[2]) || n != length(args[3]) || n < 0)
        return false;
    // out is reset only after the cheap checks. A bad ratio below can still return false with out
    // half filled; both callers then discard it.
    out = swf::FillStyle{};
    // Stops past the 256th are ignored.
    for (int i = 0; i < std::min(n, 256); ++i) {
        const QString k = QString::number(i);
        const std::uint32_t rgb = std::uint32_t(m.toInt32(m.get(args[1], k)));
        const double alpha = m.toNumber(m.get(args[2], k));
        const double ratio = m.toNumber(m.get(args[3], k));
        // Ratios from just above -1 to just below 256 are accepted. The cast below truncates them,
        // so 255.9 becomes 255 and -0.5 becomes 0.
        if (ratio <= -1.0 || ratio >= 256.0)
            return false;  // NaN passes, as 0
        swf::GradientStop s;
        // Alpha 0..100 becomes 0..255 by truncation: 50 gives int(0.5 × 255) = 127, and NaN gives
        // 0.
        s.color = swf::Rgba{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb),
                            std::uint8_t(std::isnan(alpha) ? 0 : int(std::clamp(alpha, 0.0, 100.0) / 100.0 * 255.0))};
        s.ratio = std::uint8_t(std::isnan(ratio) ? 0.0 : std::max(0.0, ratio));
        out.gradient.stops.push_back(s);
    }
    out.matrix = GradientMatrix(m, args[4]);
    const QString spread = args.size() > 5 ? m.toString(args[5]) : QString();
    // Anything but reflect or repeat, including a missing argument, means pad (0).
    out.gradient.spread = spread == QLatin1String("reflect") ? 1 : spread == QLatin1String("repeat") ? 2 : 0;
    out.gradient.interpolation = args.size() > 6 && m.toString(args[6]) == QLatin1String("linearRGB") ? 1 : 0;
    const double focal = args.size() > 7 ? m.toNumber(args[7]) : 0.0;
    if (type == QLatin1String("linear")) {
        out.type = swf::FillLinear;
    } else if (focal == 0.0) {
        out.type = swf::FillRadial;
    } else {
        out.type = swf::FillFocal;
        out.gradient.focal = std::isnan(focal) ? 0.0 : std::clamp(focal, -1.0, 1.0);
    }
    return true;
}

// Looks up flash.geom and the named class on the global object at each call, then constructs it
// with args.
Value NewGeom(Machine& m, const char* cls, std::vector<Value> args)
{
    const Value geom = m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("geom"));
    return m.construct(m.get(geom, QString::fromLatin1(cls)), std::move(args));
}

// One character object, built once and shared by every attached bitmap; the picture itself is set
// on each created object.
const movie::BitmapChar& AttachedBitmapCharacter()
{
    static const movie::BitmapChar c(0);
    return c;
}

}  // namespace

// Mode numbers 0 and 1 both read as "normal", and so does any number outside 0..14.
QString BlendModeName(int mode)
{
    static const char* const names[] = {"normal", "normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
                                        "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight"};
    return QString::fromLatin1(mode >= 0 && mode <= 14 ? names[mode] : "normal");
}

// Numbers 1..14 are kept as they are, and names are matched against modes 1..14, so "normal" gives
// 1. -1 means the value was not recognised.
int BlendModeFrom(Machine& m, const Value& v)
{
    if (v.isNumber()) {
        const int n = m.toInt32(v);
        return n >= 1 && n <= 14 ? n : -1;
    }
    const QString s = m.toString(v);
    for (int i = 1; i <= 14; ++i)
        if (s == BlendModeName(i))
            return i;
    return -1;
}

void InstallClipGraphics(Machine& m)
{
    const ObjectPtr p = m.clipProto;
    auto clip = [&m](const Value& self) { return m.clipOf(self); };

    // Needs a clip, a bitmap and a depth argument; a non-finite depth does nothing.
    m.method(p, QStringLiteral("attachBitmap"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        auto bitmap = BitmapOf(Arg(args, 0));
        if (!d || !bitmap || args.size() < 2)
            return Value();
        const double depth = m.toNumber(args[1]);
        if (!std::isfinite(depth))
            return Value();
        // The depth is clamped to ±1e9 and moved up by 16384, so a script depth of 5 becomes
        // 16389.
        auto o = m.player().createObject(*d, &AttachedBitmapCharacter(), int(std::clamp(depth, -1e9, 1e9)) + 16384, QByteArray());
        if (o) {
            o->bitmap = bitmap;
            // The fourth argument turns on smoothing; the third is not read.
            o->bitmapSmoothing = m.toBool(Arg(args, 3));
        }
        return Value();
    });

    m.method(p, QStringLiteral("beginBitmapFill"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        auto bitmap = BitmapOf(Arg(args, 0));
        // With no bitmap, the open fill is closed and no new fill starts.
        if (!bitmap) {
            CloseFill(*d, DrawingOf(*d));
            return Value();
        }
        swf::FillStyle style;
        // repeat is true unless a third argument is given and is not undefined.
        const bool repeat = args.size() > 2 && !args[2].isUndefined() ? m.toBool(args[2]) : true;
        const bool smooth = m.toBool(Arg(args, 3));
        style.type = repeat ? (smooth ? swf::FillRepeatingBitmap : swf::FillRepeatingBitmapHard)
                            : (smooth ? swf::FillClippedBitmap : swf::FillClippedBitmapHard);
        // The picture is read when the fill is drawn, so later changes to it show.
        style.image = std::shared_ptr<const QImage>(bitmap, &bitmap->image());
        QTransform t;
        if (Arg(args, 1).isObject()) {
            const Value mv = args[1];
            // Missing matrix entries take identity values; entries that are present but not finite
            // become 0.
            const auto f = [&](const char* name, double fallback) {
                const Value x = m.get(mv, QString::fromLatin1(name));
                const double n = x.isUndefined() ? fallback : m.toNumber(x);
                return std::isfinite(n) ? n : 0.0;
            };
            t = QTransform(f("a", 1), f("b", 0), f("c", 0), f("d", 1), f("tx", 0), f("ty", 0));
        }
        // Picture pixels to the clip's twips.
        style.matrix = swf::Matrix{t.m11() * 20, t.m12() * 20, t.m21() * 20, t.m22() * 20, t.dx() * 20, t.dy() * 20};
        // StartFill closes any open fill first.
        StartFill(*d, std::move(style));
        return Value();
    });

    m.method(p, QStringLiteral("beginGradientFill"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        // An absent or undefined first argument only closes the open fill. A malformed gradient
        // leaves the open fill as it is.
        if (args.empty() || args[0].isUndefined()) {
            CloseFill(*d, DrawingOf(*d));
            return Value();
        }
        swf::FillStyle style;
        if (ReadGradient(m, args, style))
            StartFill(*d, std::move(style));
        return Value();
    });

    m.method(p, QStringLiteral("lineGradientStyle"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        // Needs a line style that has already been started; otherwise the call does nothing.
        if (!d || !d->drawing || d->drawing->strokeLayer < 0)
            return Value();
        swf::FillStyle style;
        if (!ReadGradient(m, args, style))
            return Value();
        player::Drawing& dr = *d->drawing;
        auto& layer = dr.geometry.layers[std::size_t(dr.strokeLayer)];
        if (layer.strokes.empty())
            return Value();
        // If the current stroke already has segments, a copy with an empty path is started on a
        // new layer.
        if (!layer.strokes.back().path.isEmpty()) {
            // What was drawn keeps its style; the rest of the line takes the gradient.
            geom::ShapeLayer next;
            next.strokes.push_back(layer.strokes.back());
            next.strokes.back().path = QPainterPath();
            dr.geometry.layers.push_back(std::move(next));
            dr.strokeLayer = int(dr.geometry.layers.size()) - 1;
        }
        geom::StrokePath& s = dr.geometry.layers[std::size_t(dr.strokeLayer)].strokes.back();
        // Marks the stroke as carrying a fill style, which here is the gradient.
        s.style.hasFill = true;
        s.style.fill = std::move(style);
        return Value();
    });

    // Buttons take filters, blend modes and caching as clips do.
    for (const ObjectPtr& proto : {m.clipProto, m.buttonProto}) {
        // Each read builds new filter objects from the stored records.
        m.addProperty(proto, QStringLiteral("filters"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
            DisplayObject* d = clip(self);
            if (!d)
                return Value();
            // Copies: changing them changes nothing until they are set again.
            std::vector<Value> items;
            for (const swf::Filter& f : d->filters)
                items.push_back(NewFilter(m, FilterFromRecord(f)));
            return Value(ObjectPtr(m.newArray(std::move(items))));
        }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
            DisplayObject* d = clip(self);
            if (!d)
                return Value();
            std::vector<swf::Filter> list;
            const Value v = Arg(args, 0);
            if (v.isObject()) {
                // The length is clamped to 0..65536 and the list stops at kMaxFilters. Entries
                // that are not filters or fail to convert are skipped.
                const int n = std::clamp(m.toInt32(m.get(v, QStringLiteral("length"))), 0, 1 << 16);
                for (int i = 0; i < n && list.size() < swf::kMaxFilters; ++i) {
                    swf::Filter rec;
                    if (const FilterNative* f = FilterOf(m.get(v, QString::number(i))); f && FilterRecord(*f, rec))
                        list.push_back(std::move(rec));
                }
            }
            // Replaces the whole list; a value that is not an object clears all filters.
            d->filters = std::move(list);
            return Value();
        });

        m.addProperty(proto, QStringLiteral("blendMode"), [clip](Machine&, const Value& self, std::vector<Value>&) {
            DisplayObject* d = clip(self);
            return d ? Value(BlendModeName(d->blendMode)) : Value();
        }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
            if (DisplayObject* d = clip(self)) {
                const int mode = BlendModeFrom(m, Arg(args, 0));
                // An unrecognised mode leaves the blend mode unchanged.
                if (mode >= 0)
                    d->blendMode = std::uint8_t(mode);
            }
            return Value();
        });

        m.addProperty(proto, QStringLiteral("cacheAsBitmap"), [clip](Machine&, const Value& self, std::vector<Value>&) {
            DisplayObject* d = clip(self);
            return d ? Value(d->cacheAsBitmap) : Value();
        }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
            // Any value is converted by the machine's truth rules.
            if (DisplayObject* d = clip(self))
                d->cacheAsBitmap = m.toBool(Arg(args, 0));
            return Value();
        });
    }

    // Reads as undefined when off, else as the colour number 0xRRGGBB.
    m.addProperty(p, QStringLiteral("opaqueBackground"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        DisplayObject* d = clip(self);
        if (!d || !d->hasOpaqueBackground)
            return Value();
        const swf::Rgba& c = d->opaqueBackground;
        return Value(double((c.r << 16) | (c.g << 8) | c.b));
    }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        if (DisplayObject* d = clip(self)) {
            const Value v = Arg(args, 0);
            // null or undefined turns the background off. Any other value becomes a 24-bit colour
            // with alpha forced to 255; for example, 0xFF0000 gives red 255, green 0, blue 0.
            d->hasOpaqueBackground = !v.isNullish();
            if (d->hasOpaqueBackground) {
                const std::uint32_t c = std::uint32_t(m.toInt32(v));
                d->opaqueBackground = swf::Rgba{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255};
            }
        }
        return Value();
    });

    m.addProperty(p, QStringLiteral("scrollRect"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = clip(self);
        if (!d || !d->hasScrollRect)
            return Value();
        const QRectF& r = d->scrollRect;
        // A new Rectangle is built on each read, so changing it does not move the window.
        return NewGeom(m, "Rectangle", {Value(r.x()), Value(r.y()), Value(r.width()), Value(r.height())});
    }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        const Value v = Arg(args, 0);
        // A value that is not an object removes the scroll rectangle.
        if (!v.isObject()) {
            d->hasScrollRect = false;
            return Value();
        }
        d->hasScrollRect = true;
        int values[4];
        const char* names[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            // All four properties must be the object's own. Values are truncated to whole pixels,
            // so x = 10.7 becomes 10.
            if (!v.o->own(m.key(QString::fromLatin1(names[i]))))
                return Value();  // not a rectangle: the window stays as it was
            values[i] = m.toInt32(m.get(v, QString::fromLatin1(names[i])));
        }
        d->scrollRect = QRectF(values[0], values[1], values[2], values[3]);
        return Value();
    });

    // Nine-slice grid, in pixels of the clip's space; null turns it off.
    m.addProperty(p, QStringLiteral("scale9Grid"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = clip(self);
        // A grid set by script wins over the character's own grid.
        const QRectF grid = !d ? QRectF() : !d->scale9Grid.isEmpty() ? d->scale9Grid : d->character ? d->character->scalingGrid : QRectF();
        if (grid.isEmpty())
            return Value();
        // The grid is stored in twips, so each value is divided by 20 to give pixels.
        return NewGeom(m, "Rectangle", {Value(grid.x() / 20), Value(grid.y() / 20), Value(grid.width() / 20), Value(grid.height() / 20)});
    }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        const Value v = Arg(args, 0);
        // The grid is cleared first, so any rejected value turns it off.
        d->scale9Grid = QRectF();
        if (!v.isObject())
            return Value();
        double values[4];
        const char* names[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            values[i] = m.toNumber(m.get(v, QString::fromLatin1(names[i])));
            // Each value must be finite and at most 1e7 in size.
            if (!std::isfinite(values[i]) || std::abs(values[i]) > 1e7)
                return Value();
        }
        // Width and height must both be positive. x = 10 pixels is stored as 200 twips.
        if (values[2] > 0 && values[3] > 0)
            d->scale9Grid = QRectF(values[0] * 20, values[1] * 20, values[2] * 20, values[3] * 20);
        return Value();
    });

    // transform.concatenatedMatrix, concatenatedColorTransform and pixelBounds.
    const Value transform = m.get(m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("geom")), QStringLiteral("Transform"));
    const Value tp = m.get(transform, QStringLiteral("prototype"));
    if (!tp.isObject())
        return;
    // A Transform finds its clip through a hidden property on itself. A missing clip gives null,
    // and the getters then return undefined.
    const auto target = [](Machine& m, const Value& self) { return m.clipOf(m.get(self, QStringLiteral("\x01clip"))); };
    m.addProperty(tp.o, QStringLiteral("concatenatedMatrix"), [target](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = target(m, self);
        if (!d)
            return Value();
        const QTransform t = m.player().globalTransform(*d);
        // The linear part has no unit; the translation is turned from twips into pixels.
        return NewGeom(m, "Matrix", {Value(t.m11()), Value(t.m12()), Value(t.m21()), Value(t.m22()), Value(t.dx() / 20.0), Value(t.dy() / 20.0)});
    }, nullptr);
    m.addProperty(tp.o, QStringLiteral("concatenatedColorTransform"), [target](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = target(m, self);
        if (!d)
            return Value();
        swf::ColorTransform c;
        // Combines the clip's colour transform with each ancestor's, walking from the clip up to
        // the root.
        for (DisplayObject* o = d; o; o = o->parentObject())
            c = o->colorTransform.after(c);
        return NewGeom(m, "ColorTransform", {Value(c.mr), Value(c.mg), Value(c.mb), Value(c.ma), Value(c.ar), Value(c.ag), Value(c.ab), Value(c.aa)});
    }, nullptr);
    m.addProperty(tp.o, QStringLiteral("pixelBounds"), [target](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = target(m, self);
        if (!d)
            return Value();
        const QRectF r = m.player().globalTransform(*d).mapRect(m.player().localBounds(*d));
        // The bounds go to global twips, then to pixels, and are rounded outward: x from 10.5 to
        // 20.2 gives a rectangle from 10 to 21.
        const QRect px = QRectF(r.x() / 20.0, r.y() / 20.0, r.width() / 20.0, r.height() / 20.0).toAlignedRect();
        return NewGeom(m, "Rectangle", {Value(px.x()), Value(px.y()), Value(px.width()), Value(px.height())});
    }, nullptr);
}

}  // namespace flash::avm1::Builtins
