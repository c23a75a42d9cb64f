// flash.display.BitmapData: pictures made and changed by script. Methods answer as the player
// does on bad input: -1 for a missing or disposed picture or too few arguments, -2 for a
// source that is not a picture, -3 for a disposed source, -4 for a rectangle that is not one.
#include "flash/avm1/BitmapOps.h"
#include "flash/avm1/ScriptGraphics.h"
#include "flash/movie/Movie.h"
#include "flash/render/QPainterRenderer.h"

#include <cmath>

namespace flash::avm1::Builtins {

using player::ScriptBitmap;

namespace {

// Coordinates stay within a range where rectangle arithmetic cannot overflow.
constexpr int kCoordLimit = 1 << 28;

// Saturates into ±2^28 (268435456), so a coordinate plus a width still fits in int. For example,
// Clamp(300000000) gives 268435456 and Clamp(-5) gives -5.
int Clamp(std::int64_t v) { return int(std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit)); }

// A number cut towards zero, saturating, NaN as 0 (how the player reads point coordinates).
int Whole(double v)
{
    // Infinities saturate to the limit with their sign, and NaN reads as 0.
    if (!std::isfinite(v))
        return std::isnan(v) ? 0 : (v > 0 ? kCoordLimit : -kCoordLimit);
    // The double is clamped to ±4e9 first so the int64 conversion is always defined, and that
    // conversion cuts towards zero. For example, Whole(-2.7) gives -2 and Whole(1e12) gives
    // kCoordLimit.
    return Clamp(std::int64_t(std::clamp(v, -4e9, 4e9)));
}

// Keeps the 32 bits of ToInt32 as unsigned so colours keep their alpha byte: -1 becomes
// 0xFFFFFFFF.
std::uint32_t U32(Machine& m, const Value& v) { return std::uint32_t(m.toInt32(v)); }

// All four properties must be present or the read fails and out is left untouched. Values are cut
// by ToInt32 then clamped, and negative sizes pass through as given.
bool ReadRect(Machine& m, const Value& v, QRect& out)
{
    if (!v.isObject())
        return false;
    for (const char* k : {"x", "y", "width", "height"})
        if (!m.has(v.o, QString::fromLatin1(k)))
            return false;
    const int x = Clamp(m.toInt32(m.get(v, QStringLiteral("x"))));
    const int y = Clamp(m.toInt32(m.get(v, QStringLiteral("y"))));
    const int w = Clamp(m.toInt32(m.get(v, QStringLiteral("width"))));
    const int h = Clamp(m.toInt32(m.get(v, QStringLiteral("height"))));
    out = QRect(x, y, w, h);
    return true;
}

// A non-object reads as (0,0), while object coordinates go through Whole.
QPoint ReadPoint(Machine& m, const Value& v)
{
    if (!v.isObject())
        return {};
    return QPoint(Whole(m.toNumber(m.get(v, QStringLiteral("x")))), Whole(m.toNumber(m.get(v, QStringLiteral("y")))));
}

// Starts from a default transform and overwrites all eight fields. Unlike ReadMatrix there is no
// fallback for an absent property: any value that reads as non-finite becomes 0, multipliers
// included.
swf::ColorTransform ReadColorTransform(Machine& m, const Value& v)
{
    swf::ColorTransform cx;
    if (!v.isObject())
        return cx;
    const auto f = [&](const char* name, double& into) {
        const double n = m.toNumber(m.get(v, QString::fromLatin1(name)));
        into = std::isfinite(n) ? n : 0.0;
    };
    f("redMultiplier", cx.mr);
    f("greenMultiplier", cx.mg);
    f("blueMultiplier", cx.mb);
    f("alphaMultiplier", cx.ma);
    f("redOffset", cx.ar);
    f("greenOffset", cx.ag);
    f("blueOffset", cx.ab);
    f("alphaOffset", cx.aa);
    return cx;
}

QTransform ReadMatrix(Machine& m, const Value& v)
{
    if (!v.isObject())
        return {};
    // An undefined component keeps its identity value, while a defined but non-finite one becomes
    // 0. For example, {a: 2} yields a matrix that doubles x and leaves everything else as
    // identity.
    const auto f = [&](const char* name, double fallback) {
        const Value x = m.get(v, QString::fromLatin1(name));
        if (x.isUndefined())
            return fallback;
        const double n = m.toNumber(x);
        return std::isfinite(n) ? n : 0.0;
    };
    return QTransform(f("a", 1), f("b", 0), f("c", 0), f("d", 1), f("tx", 0), f("ty", 0));
}

Value NewRectangle(Machine& m, double x, double y, double w, double h)
{
    // flash.geom.Rectangle is looked up at each call, so the object built is whatever that global
    // path holds at that moment.
    const Value geom = m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("geom"));
    return m.construct(m.get(geom, QStringLiteral("Rectangle")), {Value(x), Value(y), Value(w), Value(h)});
}

// Wraps the picture in a new object with the given prototype without running the constructor.
ObjectPtr NewBitmapObject(Machine& m, const ObjectPtr& proto, std::shared_ptr<ScriptBitmap> bitmap)
{
    ObjectPtr o = m.newObject(proto);
    auto native = std::make_shared<BitmapNative>();
    native->bitmap = std::move(bitmap);
    o->native = std::move(native);
    return o;
}

// Draws a clip or a picture into a picture through the engine's renderer.
void DrawInto(Machine& m, ScriptBitmap& target, const Value& source, const QTransform& matrix, const swf::ColorTransform& cx,
              int blendMode, const QRect* clip, bool smoothing)
{
    const auto movie = m.player().moviePtr();
    // Bitmap ids are resolved against the library movie the renderer names, or against the current
    // movie when it passes none.
    render::PaintCache cache([movie](const void* library, std::uint16_t id, bool mayDecode, std::uint64_t* decoded) {
        const movie::Movie& from = library ? *static_cast<const movie::Movie*>(library) : *movie;
        const movie::Movie::Bitmap b = from.bitmap(id, mayDecode, decoded);
        return render::PaintCache::Bitmap{b.image, b.size};
    });
    // The renderer works in twips, 20 to a pixel, so a 100×50 picture becomes a 2000×1000 area.
    const QRectF area(0, 0, target.width() * 20.0, target.height() * 20.0);
    render::Quality quality = m.player().quality();
    // Drawn into a copy: the picture may be its own source, or shown inside the clip drawn,
    // and is read as it was before the call.
    QImage canvas = target.image().copy();
    render::QPainterRenderer r(canvas, area, quality, cache);
    r.beginOver();
    const QTransform pixelsToTwips = QTransform::fromScale(20, 20);
    if (clip) {
        // The clip rectangle is in the picture's pixels, whatever the matrix says.
        geom::ShapeGeometry g;
        geom::ShapeLayer layer;
        geom::FillPath fill;
        fill.path.addRect(QRectF(*clip));
        layer.fills.push_back(std::move(fill));
        g.layers.push_back(std::move(layer));
        g.boundsTwips = QRectF(*clip);
        g.elements = 5;
        r.pushMask();
        r.drawShape(g, pixelsToTwips, swf::ColorTransform{});
        r.activateMask();
    }
    // Any mode above 1 (1 is the mode draw uses by default) is rendered into a separate layer that
    // popLayer composites with that mode.
    const bool layered = blendMode > 1;
    if (layered)
        r.pushLayer();
    if (auto bitmap = BitmapOf(source)) {
        // A picture's matrix is in pixels, so the scale to twips is applied after it.
        r.drawImage(bitmap->image(), matrix * pixelsToTwips, cx, smoothing);
    } else if (player::DisplayObject* d = m.clipOf(source)) {
        // Clip content is in twips, so it is scaled down to pixels before the user matrix and back
        // up after. With an identity matrix, a point at 200 twips lands at pixel 10.
        m.player().renderContent(*d, QTransform::fromScale(0.05, 0.05) * matrix * pixelsToTwips, cx, r);
    }
    if (layered)
        r.popLayer(blendMode, {});
    if (clip)
        r.popMask();
    r.end();
    // If the renderer left the canvas at another size or format, the result is thrown away and the
    // picture keeps its old pixels.
    if (canvas.size() != target.image().size() || canvas.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    target.pixels() = std::move(canvas);
    // For an opaque picture, every pixel's alpha is forced back to 0xFF after drawing.
    if (!target.transparent()) {
        for (int y = 0; y < target.height(); ++y) {
            QRgb* row = target.row(y);
            for (int x = 0; x < target.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
}

}  // namespace

std::shared_ptr<player::BitmapMemory> BitmapMemoryOf(Machine& m)
{
    // Created on first use and then shared by every picture this machine makes, so they all draw
    // on one budget.
    if (!m.bitmapMemory) {
        m.bitmapMemory = std::make_shared<player::BitmapMemory>();
        // Pictures made by script count against the same ceiling as the movie's decoded ones.
        m.bitmapMemory->limit = movie::Movie::kMaxDecodedBitmapBytes;
    }
    return m.bitmapMemory;
}

// kind reports -1 for anything that is not a BitmapData object, 0 for one that is disposed or
// never got a picture, and 1 for a live one. Only a live picture is returned.
std::shared_ptr<ScriptBitmap> BitmapOf(const Value& v, int* kind)
{
    const auto* native = v.isObject() ? dynamic_cast<const BitmapNative*>(v.o->native.get()) : nullptr;
    if (!native) {
        if (kind)
            *kind = -1;
        return nullptr;
    }
    const bool live = native->bitmap && !native->bitmap->disposed();
    if (kind)
        *kind = live ? 1 : 0;
    return live ? native->bitmap : nullptr;
}

void InstallBitmapData(Machine& m)
{
    const Value displayPkg = m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("display"));
    ObjectPtr p = m.newObject();
    auto ctor = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.size() < 2)
            return Value();
        // Sizes are ToInt32 read as unsigned, so -1 becomes 4294967295, which sizeAllowed then
        // judges. With too few arguments or a refused size, no native is attached, and every
        // method on the object answers -1.
        const std::int64_t w = std::uint32_t(m.toInt32(args[0])), h = std::uint32_t(m.toInt32(args[1]));
        const bool transparent = args.size() > 2 && !args[2].isUndefined() ? m.toBool(args[2]) : true;
        const std::uint32_t fill = args.size() > 3 && !args[3].isUndefined() ? U32(m, args[3]) : 0xFFFFFFFFu;
        if (!ScriptBitmap::sizeAllowed(m.version(), w, h))
            return Value();
        auto native = std::make_shared<BitmapNative>();
        native->bitmap = ScriptBitmap::create(BitmapMemoryOf(m), int(w), int(h), transparent, fill);
        // On allocation failure the native is still attached with a null picture, so the object
        // reads as disposed (kind 0).
        if (!native->bitmap)
            qWarning("BitmapData: no memory left for a %lldx%lld picture", static_cast<long long>(w), static_cast<long long>(h));
        self.o->native = std::move(native);
        return Value();
    }, p);
    m.constant(displayPkg.o, QStringLiteral("BitmapData"), Value(ObjectPtr(ctor)), 0);
    // The channel values are single bits, so they can be combined; noise and perlinNoise keep only
    // the low four bits of such a mask.
    m.constant(ctor, QStringLiteral("RED_CHANNEL"), Value(1));
    m.constant(ctor, QStringLiteral("GREEN_CHANNEL"), Value(2));
    m.constant(ctor, QStringLiteral("BLUE_CHANNEL"), Value(4));
    m.constant(ctor, QStringLiteral("ALPHA_CHANNEL"), Value(8));

    // Methods on a live picture: anything else answers -1.
    using Body = std::function<Value(Machine&, ScriptBitmap&, const Value& self, std::vector<Value>&)>;
    // The wrapper checks for a live picture and at least minArgs arguments before the body runs.
    // Bodies therefore index args below minArgs without checks.
    auto method = [&m, p](const char* name, std::size_t minArgs, Body body) {
        m.method(p, QString::fromLatin1(name), [minArgs, body](Machine& m, const Value& self, std::vector<Value>& args) {
            auto b = BitmapOf(self);
            if (!b || args.size() < minArgs)
                return Value(-1);
            return body(m, *b, self, args);
        });
    };
    // Properties have no setter; on a missing or disposed picture they read as -1.
    auto property = [&m, p](const char* name, std::function<Value(Machine&, ScriptBitmap&)> get) {
        m.addProperty(p, QString::fromLatin1(name), [get](Machine& m, const Value& self, std::vector<Value>&) {
            auto b = BitmapOf(self);
            return b ? get(m, *b) : Value(-1);
        }, nullptr);
    };
    property("width", [](Machine&, ScriptBitmap& b) { return Value(b.width()); });
    property("height", [](Machine&, ScriptBitmap& b) { return Value(b.height()); });
    property("transparent", [](Machine&, ScriptBitmap& b) { return Value(b.transparent()); });
    property("rectangle", [](Machine& m, ScriptBitmap& b) { return NewRectangle(m, 0, 0, b.width(), b.height()); });

    method("getPixel", 2, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        // The alpha byte is masked off, so the result lies between 0 and 0xFFFFFF.
        return Value(double(std::int32_t(pixels::GetPixel32(b, m.toInt32(args[0]), m.toInt32(args[1])) & 0xFFFFFF)));
    });
    method("getPixel32", 2, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        // The int32 cast makes colours with alpha 0x80 or more negative: 0xFF000000 reads as
        // -16777216.
        return Value(double(std::int32_t(pixels::GetPixel32(b, m.toInt32(args[0]), m.toInt32(args[1])))));
    });
    method("setPixel", 3, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        pixels::SetPixel(b, m.toInt32(args[0]), m.toInt32(args[1]), U32(m, args[2]));
        return Value(0);
    });
    method("setPixel32", 3, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        pixels::SetPixel32(b, m.toInt32(args[0]), m.toInt32(args[1]), U32(m, args[2]));
        return Value(0);
    });
    method("fillRect", 2, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        QRect r;
        if (!ReadRect(m, args[0], r))
            return Value(-1);
        pixels::FillRect(b, r, U32(m, args[1]));
        return Value(0);
    });
    method("clone", 0, [p](Machine& m, ScriptBitmap& b, const Value& self, std::vector<Value>&) {
        // The copy takes self's prototype when it has one, so an instance of a subclass clones
        // into the same subclass.
        auto copy = ScriptBitmap::fromImage(BitmapMemoryOf(m), b.image(), b.transparent());
        if (!copy)
            return Value();
        return Value(NewBitmapObject(m, self.o->proto ? self.o->proto : p, copy));
    });
    method("dispose", 0, [](Machine&, ScriptBitmap& b, const Value&, std::vector<Value>&) {
        b.dispose();
        return Value();
    });
    method("floodFill", 3, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        return Value(pixels::FloodFill(b, m.toInt32(args[0]), m.toInt32(args[1]), U32(m, args[2])) ? 1 : 0);
    });
    method("noise", 1, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        // Both bounds are clamped to 0..255 and high is raised to at least low: low 200 and high
        // 100 give the range 200..200. The channel default of 7 is red, green and blue.
        const int low = std::clamp(m.toInt32(Arg(args, 1)), 0, 255);
        const int high = args.size() > 2 && !args[2].isUndefined() ? std::clamp(m.toInt32(args[2]), 0, 255) : 255;
        const int channels = args.size() > 3 && !args[3].isUndefined() ? (m.toInt32(args[3]) & 0xF) : 7;
        pixels::Noise(b, m.toInt32(args[0]), low, std::max(low, high), channels, m.toBool(Arg(args, 4)));
        return Value(0);
    });
    method("perlinNoise", 6, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        // A negative octave count reads as 0. Offsets are read for at most 32 octaves and only
        // when the list is an object, and a non-object entry gives (0,0).
        const int octaves = std::max(0, m.toInt32(args[2]));
        std::vector<QPointF> offsets;
        const Value list = Arg(args, 8);
        for (int i = 0; i < std::min(octaves, 32) && list.isObject(); ++i) {
            const Value e = m.get(list, QString::number(i));
            offsets.emplace_back(e.isObject() ? m.toNumber(m.get(e, QStringLiteral("x"))) : 0.0,
                                 e.isObject() ? m.toNumber(m.get(e, QStringLiteral("y"))) : 0.0);
        }
        const int channels = args.size() > 6 && !args[6].isUndefined() ? (m.toInt32(args[6]) & 0xF) : 7;
        pixels::PerlinNoise(b, m.toNumber(args[0]), m.toNumber(args[1]), octaves, m.toInt32(args[3]), m.toBool(args[4]),
                            m.toBool(args[5]), channels, m.toBool(Arg(args, 7)), offsets);
        return Value(0);
    });
    // Returns -2 for a bad rectangle and -3 for a non-object transform. Once the transform is
    // applied it answers -1, as copyChannel, merge and paletteMap also do.
    method("colorTransform", 2, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        QRect r;
        if (!ReadRect(m, args[0], r))
            return Value(-2);
        if (!args[1].isObject())
            return Value(-3);
        pixels::ColorTransform(b, r, pixels::FixedTransform::From(ReadColorTransform(m, args[1])));
        return Value(-1);
    });
    method("getColorBoundsRect", 2, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        // When the third argument is omitted or undefined, it defaults to true.
        const bool find = args.size() > 2 && !args[2].isUndefined() ? m.toBool(args[2]) : true;
        const QRect r = pixels::ColorBoundsRect(b, U32(m, args[0]), U32(m, args[1]), find);
        return NewRectangle(m, r.x(), r.y(), r.width(), r.height());
    });
    method("scroll", 2, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        pixels::Scroll(b, m.toInt32(args[0]), m.toInt32(args[1]));
        return Value(0);
    });

    // Methods that read another picture.
    using SourceBody = std::function<Value(Machine&, ScriptBitmap&, ScriptBitmap& source, const QRect&, QPoint, std::vector<Value>&)>;
    // Every source method takes the source picture, a source rectangle and a destination point as
    // its first three arguments. A disposed source answers -3, a non-picture answers -2, and a bad
    // rectangle answers -4.
    auto withSource = [&method](const char* name, std::size_t minArgs, SourceBody body) {
        method(name, minArgs, [body](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
            int kind = -1;
            auto source = BitmapOf(args[0], &kind);
            if (!source)
                return Value(kind == 0 ? -3 : -2);
            QRect r;
            if (!ReadRect(m, args[1], r))
                return Value(-4);
            return body(m, b, *source, r, ReadPoint(m, args[2]), args);
        });
    };
    withSource("copyPixels", 3, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        // Whether pixels are merged defaults to true when an alpha picture is given and false
        // otherwise; an explicit sixth argument overrides either default.
        const std::optional<bool> merge = args.size() >= 6 ? std::optional<bool>(m.toBool(args[5])) : std::nullopt;
        if (auto alpha = BitmapOf(Arg(args, 3)))
            pixels::CopyPixelsWithAlpha(b, source, r, at, *alpha, ReadPoint(m, Arg(args, 4)), merge.value_or(true));
        else
            pixels::CopyPixels(b, source, r, at, merge.value_or(false));
        return Value(0);
    });
    withSource("copyChannel", 5, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        pixels::CopyChannel(b, source, r, at, m.toInt32(args[3]), m.toInt32(args[4]));
        return Value(-1);
    });
    withSource("merge", 6, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        const int mult[4] = {m.toInt32(args[3]), m.toInt32(args[4]), m.toInt32(args[5]),
                             args.size() > 6 && !args[6].isUndefined() ? m.toInt32(args[6]) : 255};
        pixels::Merge(b, source, r, at, mult);
        return Value(-1);
    });
    withSource("paletteMap", 4, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        // The tables come from arguments 3 to 6 in red, green, blue, alpha order. A missing array
        // gives the identity table that puts i back in its own byte, so green entry 0x12 maps to
        // 0x1200.
        std::array<std::array<std::uint32_t, 256>, 4> tables;
        const int shifts[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c) {
            const Value list = Arg(args, std::size_t(3 + c));
            for (int i = 0; i < 256; ++i)
                tables[std::size_t(c)][std::size_t(i)] = list.isObject() ? U32(m, m.get(list, QString::number(i))) : std::uint32_t(i) << shifts[c];
        }
        pixels::PaletteMap(b, source, r, at, tables);
        return Value(-1);
    });
    withSource("threshold", 5, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        pixels::Compare op = pixels::Compare::Less;
        pixels::ParseCompare(m.toString(args[3]), op);
        const std::uint32_t mask = args.size() > 6 && !args[6].isUndefined() ? U32(m, args[6]) : 0xFFFFFFFFu;
        return Value(pixels::Threshold(b, source, r, at, op, U32(m, args[4]), U32(m, Arg(args, 5)), mask, m.toBool(Arg(args, 7))));
    });
    withSource("pixelDissolve", 4, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        // With only four arguments nothing is dissolved and the answer is 0.
        if (args.size() < 5)
            return Value(0);
        return Value(pixels::PixelDissolve(b, source, r, at, m.toInt32(args[3]), m.toInt32(args[4]), U32(m, Arg(args, 5))));
    });
    withSource("applyFilter", 4, [](Machine& m, ScriptBitmap& b, ScriptBitmap& source, const QRect& r, QPoint at, std::vector<Value>& args) {
        const FilterNative* f = FilterOf(args[3]);
        // A non-filter argument answers -1, and an empty source rectangle answers 0 with nothing
        // changed.
        if (!f)
            return Value(-1);
        if (r.width() <= 0 || r.height() <= 0)
            return Value(0);
        // The filtered area is the source rectangle grown by what the filter spreads into.
        const QMargins grow = FilterMargins(*f);
        // The wanted area is r grown by the margins, limited to the source grown by the same
        // margins. With margins of 4 on a 100×100 source, r=(0,0,10,10) gives (-4,-4,18,18).
        const QRect wanted = r.marginsAdded(grow) & QRect(QPoint(-grow.left(), -grow.top()), source.image().size().grownBy(grow));
        // Work pictures above 16,777,216 pixels (4096×4096) are refused, and the answer is 0.
        if (wanted.isEmpty() || qint64(wanted.width()) * wanted.height() > 16'777'216)
            return Value(0);
        QImage picture(wanted.size(), QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return Value(0);
        picture.fill(Qt::transparent);
        // Only the part of r that lies inside the source is copied, offset into the work picture.
        // The margin stays transparent for the filter to spread into.
        const QRect inside = r & QRect(QPoint(0, 0), source.image().size());
        for (int y = inside.top(); y <= inside.bottom() && !inside.isEmpty(); ++y)
            std::copy(source.row(y) + inside.left(), source.row(y) + inside.left() + inside.width(),
                      reinterpret_cast<QRgb*>(picture.scanLine(y - wanted.top())) + (inside.left() - wanted.left()));
        FilterPicture(*f, picture);
        auto result = ScriptBitmap::fromImage(nullptr, picture, true);
        if (!result)
            return Value(0);
        // The result is placed as far before the destination point as wanted starts before r, so
        // margins of 4 land 4 pixels up and left of at.
        const QPoint to = at + (wanted.topLeft() - r.topLeft());
        pixels::CopyPixels(b, *result, QRect(QPoint(0, 0), picture.size()), to, false);
        return Value(0);
    });

    method("draw", 1, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        int kind = -1;
        auto sourceBitmap = BitmapOf(args[0], &kind);
        // A disposed picture answers -3, and a value that is neither a picture nor a clip answers
        // -2.
        if (kind == 0)
            return Value(-3);
        if (!sourceBitmap && !m.clipOf(args[0]))
            return Value(-2);
        int blend = 1;
        if (args.size() > 3 && !args[3].isNullish()) {
            const int mode = BlendModeFrom(m, args[3]);
            // A blend mode that BlendModeFrom cannot read (negative) leaves the default of 1.
            if (mode >= 0)
                blend = mode;
        }
        // A picture drawn with alpha or erase changes nothing.
        if (sourceBitmap && (blend == 11 || blend == 12))
            return Value();
        QRect clip;
        // A clip is used only when a fifth argument is present and reads as a rectangle; otherwise
        // the whole picture may be drawn into.
        const bool clipped = args.size() > 4 && ReadRect(m, args[4], clip);
        DrawInto(m, b, args[0], ReadMatrix(m, Arg(args, 1)), ReadColorTransform(m, Arg(args, 2)), blend, clipped ? &clip : nullptr,
                 m.toBool(Arg(args, 5)));
        return Value();
    });
    // The picture itself is not read; it only has to be live for the wrapper to let the call
    // through.
    method("generateFilterRect", 2, [](Machine& m, ScriptBitmap&, const Value&, std::vector<Value>& args) {
        QRect r;
        const FilterNative* f = FilterOf(args[1]);
        if (!ReadRect(m, args[0], r) || !f)
            return Value();
        const QRect grown = r.marginsAdded(FilterMargins(*f));
        return NewRectangle(m, grown.x(), grown.y(), grown.width(), grown.height());
    });
    method("hitTest", 3, [](Machine& m, ScriptBitmap& b, const Value&, std::vector<Value>& args) {
        // The first point needs its own x and y properties, otherwise the call answers -2.
        // Inherited values do not count.
        if (!args[0].isObject() || !args[0].o->own(m.key(QStringLiteral("x"))) || !args[0].o->own(m.key(QStringLiteral("y"))))
            return Value(-2);
        const QPoint first = QPoint(Clamp(m.toInt32(m.get(args[0], QStringLiteral("x")))), Clamp(m.toInt32(m.get(args[0], QStringLiteral("y")))));
        const int threshold = std::clamp(m.toInt32(args[1]), 0, 255);
        int kind = -1;
        if (auto other = BitmapOf(args[2], &kind)) {
            QPoint second;
            // Against another picture, the optional fourth argument must also be a point with own
            // x and y, otherwise the call answers -4. Both thresholds are clamped to 0..255.
            if (args.size() > 3) {
                if (!args[3].isObject() || !args[3].o->own(m.key(QStringLiteral("x"))) || !args[3].o->own(m.key(QStringLiteral("y"))))
                    return Value(-4);
                second = QPoint(Clamp(m.toInt32(m.get(args[3], QStringLiteral("x")))), Clamp(m.toInt32(m.get(args[3], QStringLiteral("y")))));
            }
            return Value(pixels::HitBitmap(b, first, threshold, *other, second, std::clamp(m.toInt32(Arg(args, 4)), 0, 255)));
        }
        if (kind == 0 || !args[2].isObject())
            return Value(-3);
        const auto& o = args[2].o;
        const bool hasX = o->own(m.key(QStringLiteral("x"))), hasY = o->own(m.key(QStringLiteral("y")));
        const bool hasW = o->own(m.key(QStringLiteral("width"))), hasH = o->own(m.key(QStringLiteral("height")));
        if (!hasX || !hasY)
            return Value(-3);
        // Points and rectangles are given in the same space as the first point and are moved by
        // it. With first point (10,10), the point (15,12) tests pixel (5,2).
        const QPoint p(Clamp(std::int64_t(m.toInt32(m.get(args[2], QStringLiteral("x")))) - first.x()),
                       Clamp(std::int64_t(m.toInt32(m.get(args[2], QStringLiteral("y")))) - first.y()));
        if (!hasW && !hasH)
            return Value(pixels::HitPoint(b, threshold, p));
        // Width and height must be given together; having only one of them answers -3.
        if (!hasW || !hasH)
            return Value(-3);
        const QRect r(p, QSize(Clamp(m.toInt32(m.get(args[2], QStringLiteral("width")))), Clamp(m.toInt32(m.get(args[2], QStringLiteral("height"))))));
        return Value(pixels::HitRect(b, threshold, r));
    });
    // Registered outside the method wrapper, so it answers its own codes. These are -1 for a dead
    // self or no argument, -2 for an argument that is not a live picture, -3 for different widths
    // and -4 for different heights.
    m.method(p, QStringLiteral("compare"), [p](Machine& m, const Value& self, std::vector<Value>& args) {
        auto a = BitmapOf(self);
        if (!a || args.empty())
            return Value(-1);
        auto b = BitmapOf(args[0]);
        if (!b)
            return Value(-2);
        if (a->width() != b->width())
            return Value(-3);
        if (a->height() != b->height())
            return Value(-4);
        auto diff = pixels::Difference(BitmapMemoryOf(m), *a, *b);
        // When Difference yields no picture, the answer is 0.
        if (!diff)
            return Value(0);
        return Value(NewBitmapObject(m, self.o->proto ? self.o->proto : p, diff));
    });
    m.method(ctor, QStringLiteral("loadBitmap"), [p](Machine& m, const Value&, std::vector<Value>& args) {
        // Linkage names of the movie the calling timeline came from.
        const player::DisplayObject* here = m.currentTarget();
        // The linkage name is looked up in the library of the calling timeline, or in the main
        // movie when there is none. A missing name or a non-bitmap character answers undefined.
        const movie::Movie& library = here ? m.player().libraryFor(*here) : m.player().movie();
        const auto& exports = library.exports();
        const auto found = exports.find(m.toString(Arg(args, 0)));
        if (found == exports.end())
            return Value();
        const movie::Character* c = library.character(found->second);
        if (!c || c->kind != movie::CharKind::Bitmap)
            return Value();
        const movie::Movie::Bitmap decoded = library.bitmap(found->second);
        QImage image = decoded.image;
        if (image.isNull() || !ScriptBitmap::sizeAllowed(10, decoded.size.width(), decoded.size.height()))
            return Value();
        // A decoded image that is not at its declared size is scaled to it. The new picture is
        // always transparent and always uses the BitmapData prototype.
        if (image.size() != decoded.size)
            image = image.scaled(decoded.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto bitmap = ScriptBitmap::fromImage(BitmapMemoryOf(m), image, true);
        if (!bitmap)
            return Value();
        return Value(NewBitmapObject(m, p, bitmap));
    });
}

}  // namespace flash::avm1::Builtins
