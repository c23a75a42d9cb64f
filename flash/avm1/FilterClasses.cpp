// flash.filters: the nine filter classes. Each object keeps its settings as the player clamps
// them; clips take them through their `filters` property as the engine's filter records.
#include "flash/avm1/BitmapOps.h"
#include "flash/avm1/ScriptGraphics.h"
#include "flash/render/filters/Filters.h"

#include <cmath>

namespace flash::avm1::Builtins {

namespace {

using Kind = FilterNative::Kind;

// Gives the global class name under flash.filters for each kind. NewFilter uses it to find the
// prototype, and any kind value outside the switch falls back to "BitmapFilter".
const char* ClassName(Kind k)
{
    switch (k) {
    case Kind::DropShadow: return "DropShadowFilter";
    case Kind::Blur: return "BlurFilter";
    case Kind::Glow: return "GlowFilter";
    case Kind::Bevel: return "BevelFilter";
    case Kind::GradientGlow: return "GradientGlowFilter";
    case Kind::Convolution: return "ConvolutionFilter";
    case Kind::ColorMatrix: return "ColorMatrixFilter";
    case Kind::GradientBevel: return "GradientBevelFilter";
    case Kind::DisplacementMap: return "DisplacementMapFilter";
    }
    return "BitmapFilter";
}

// NaN becomes the lower bound, so a non-numeric blurX gives 0. Infinities clamp to whichever bound
// is nearer.
double Clamped(Machine& m, const Value& v, double lo, double hi)
{
    const double n = m.toNumber(v);
    return std::isnan(n) ? lo : std::clamp(n, lo, hi);
}

// A 4x5 row-major colour matrix. Indices 0, 6, 12 and 18 are the diagonal of the
// channel-to-channel part, and the fifth-column offsets stay zero.
std::vector<double> IdentityMatrix()
{
    std::vector<double> out(20, 0.0);
    out[0] = out[6] = out[12] = out[18] = 1.0;
    return out;
}

// Starting settings for a new filter of the given kind, applied before any constructor arguments.
// Only the kinds listed change anything on top of a default-built FilterNative.
FilterNative Defaults(Kind k)
{
    FilterNative f;
    f.kind = k;
    switch (k) {
    case Kind::Glow:
        // Glow starts as red, with a blur of 6 and a strength of 2.
        f.color = 0xFF0000;
        f.blurX = f.blurY = 6;
        f.strength = 2;
        break;
    case Kind::GradientGlow:
    case Kind::GradientBevel:
        f.type = QStringLiteral("inner");
        break;
    case Kind::ColorMatrix:
        f.matrix = IdentityMatrix();
        break;
    case Kind::Convolution:
        // Convolution and displacement edge colours start fully transparent.
        f.alpha = 0;
        break;
    case Kind::DisplacementMap:
        f.alpha = 0;
        break;
    default:
        break;
    }
    return f;
}

// Whole pixels a box blur of this width spreads, as the renderer rounds it.
double BoxWidth(double pixels)
{
    // Written as !(pixels > 1.0) so that NaN also takes this branch. A width of 1 or less means no
    // blur at all.
    if (!(pixels > 1.0))
        return 0;
    // Rounds down to an odd width, so 4 gives 3, 5 stays 5 and 6.5 gives 5. The 1e6 cap keeps the
    // result bounded.
    return 2 * std::floor((std::min(pixels, 1e6) - 1) / 2) + 1;
}

// Splits 0xRRGGBB into bytes and scales alpha from 0..1 to 0..255 with rounding, so 0.5 becomes
// 128.
swf::Rgba ToRgba(std::uint32_t rgb, double alpha)
{
    return swf::Rgba{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), std::uint8_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))};
}

// A script-visible filter property. Its position in the PropsOf list is also its position among
// the constructor's arguments.
struct Prop {
    const char* name;
    std::function<Value(Machine&, const FilterNative&)> get;
    std::function<void(Machine&, FilterNative&, const Value&)> set;
};

// Builds a fresh script array on every call, so changing the returned array does not touch the
// filter.
Value NumberArray(Machine& m, const std::vector<double>& v)
{
    std::vector<Value> items;
    for (double d : v)
        items.emplace_back(d);
    return Value(ObjectPtr(m.newArray(std::move(items))));
}

// Reads an array-like value by its length, capped at limit and floored at 0. A non-object gives an
// empty list.
std::vector<double> ReadNumbers(Machine& m, const Value& v, std::size_t limit)
{
    std::vector<double> out;
    if (!v.isObject())
        return out;
    const int n = std::clamp(m.toInt32(m.get(v, QStringLiteral("length"))), 0, int(limit));
    for (int i = 0; i < n; ++i)
        out.push_back(m.toNumber(m.get(v, QString::number(i))));
    return out;
}

// The properties of every filter class, by name.
std::vector<Prop> PropsOf(Kind k)
{
    // Builds a numeric property whose setter clamps through Clamped, so NaN lands on lo.
    auto num = [](const char* name, double FilterNative::*field, double lo, double hi) {
        return Prop{name, [field](Machine&, const FilterNative& f) { return Value(f.*field); },
                    [field, lo, hi](Machine& m, FilterNative& f, const Value& v) { f.*field = Clamped(m, v, lo, hi); }};
    };
    // Masks to 24 bits, so 0x80FF0000 becomes 0xFF0000 and -1 becomes 0xFFFFFF.
    auto color = [](const char* name, std::uint32_t FilterNative::*field) {
        return Prop{name, [field](Machine&, const FilterNative& f) { return Value(double(f.*field)); },
                    [field](Machine& m, FilterNative& f, const Value& v) { f.*field = std::uint32_t(m.toInt32(v)) & 0xFFFFFF; }};
    };
    auto flag = [](const char* name, bool FilterNative::*field) {
        return Prop{name, [field](Machine&, const FilterNative& f) { return Value(f.*field); },
                    [field](Machine& m, FilterNative& f, const Value& v) { f.*field = m.toBool(v); }};
    };
    const Prop blurX = num("blurX", &FilterNative::blurX, 0, 255), blurY = num("blurY", &FilterNative::blurY, 0, 255);
    // Quality is an integer clamped to 0..15. It is used as the number of blur passes.
    const Prop quality{"quality", [](Machine&, const FilterNative& f) { return Value(f.quality); },
                       [](Machine& m, FilterNative& f, const Value& v) { f.quality = std::clamp(m.toInt32(v), 0, 15); }};
    const Prop strength = num("strength", &FilterNative::strength, 0, 255);
    const Prop distance{"distance", [](Machine&, const FilterNative& f) { return Value(f.distance); },
                        [](Machine& m, FilterNative& f, const Value& v) {
                            const double d = m.toNumber(v);
                            // Distance is kept within ±32767, and a non-finite value resets it to
                            // 0.
                            f.distance = std::isfinite(d) ? std::clamp(d, -32767.0, 32767.0) : 0.0;
                        }};
    const Prop angle{"angle", [](Machine&, const FilterNative& f) { return Value(f.angle); },
                     [](Machine& m, FilterNative& f, const Value& v) {
                         const double a = m.toNumber(v);
                         // fmod keeps the sign, so 450 becomes 90 and -30 stays -30.
                         f.angle = std::isfinite(a) ? std::fmod(a, 360.0) : 0.0;
                     }};
    const Prop knockout = flag("knockout", &FilterNative::knockout);
    const Prop type{"type", [](Machine&, const FilterNative& f) { return Value(f.type); },
                    [](Machine& m, FilterNative& f, const Value& v) {
                        const QString t = m.toString(v);
                        // Only "inner" and "outer" are kept; any other string becomes "full".
                        f.type = (t == QLatin1String("inner") || t == QLatin1String("outer")) ? t : QStringLiteral("full");
                    }};
    // Each list's order is the constructor's argument order. For example, new DropShadowFilter(4,
    // 45) sets distance and then angle.
    switch (k) {
    case Kind::Blur:
        return {blurX, blurY, quality};
    case Kind::DropShadow:
        return {distance, angle, color("color", &FilterNative::color), num("alpha", &FilterNative::alpha, 0, 1), blurX, blurY, strength,
                quality, flag("inner", &FilterNative::inner), knockout, flag("hideObject", &FilterNative::hideObject)};
    case Kind::Glow:
        return {color("color", &FilterNative::color), num("alpha", &FilterNative::alpha, 0, 1), blurX, blurY, strength, quality,
                flag("inner", &FilterNative::inner), knockout};
    case Kind::Bevel:
        return {distance, angle, color("highlightColor", &FilterNative::highlightColor), num("highlightAlpha", &FilterNative::highlightAlpha, 0, 1),
                color("shadowColor", &FilterNative::shadowColor), num("shadowAlpha", &FilterNative::shadowAlpha, 0, 1), blurX, blurY, strength,
                quality, type, knockout};
    case Kind::GradientGlow:
    case Kind::GradientBevel: {
        // Colours, alphas and ratios go in together; the shortest list decides how many stops.
        const Prop colors{"colors", [](Machine& m, const FilterNative& f) {
                              std::vector<Value> items;
                              for (std::uint32_t c : f.colors)
                                  items.emplace_back(double(c));
                              return Value(ObjectPtr(m.newArray(std::move(items))));
                          },
                          [](Machine& m, FilterNative& f, const Value& v) {
                              // Setting colors resets the stop count. alphas and ratios are padded
                              // or cut to the same length, so three colours with one alpha give
                              // [a, 1, 1].
                              f.colors.clear();
                              for (double c : ReadNumbers(m, v, 16))
                                  f.colors.push_back(std::uint32_t(m.toInt32(Value(c))) & 0xFFFFFF);
                              f.alphas.resize(f.colors.size(), 1.0);
                              f.ratios.resize(f.colors.size(), 0);
                          }};
        const Prop alphas{"alphas", [](Machine& m, const FilterNative& f) { return NumberArray(m, f.alphas); },
                          [](Machine& m, FilterNative& f, const Value& v) {
                              std::vector<double> a = ReadNumbers(m, v, 16);
                              // Resized to the current colour count. Setting alphas before colors
                              // is later undone by the colors setter's resize.
                              a.resize(f.colors.size(), 1.0);
                              for (double& x : a)
                                  x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
                              f.alphas = a;
                          }};
        const Prop ratios{"ratios", [](Machine& m, const FilterNative& f) {
                              std::vector<double> r(f.ratios.begin(), f.ratios.end());
                              return NumberArray(m, r);
                          },
                          [](Machine& m, FilterNative& f, const Value& v) {
                              std::vector<double> r = ReadNumbers(m, v, 16);
                              r.resize(f.colors.size(), 0.0);
                              f.ratios.clear();
                              for (double x : r)
                                  f.ratios.push_back(std::isnan(x) ? 0 : int(std::clamp(x, 0.0, 255.0)));
                          }};
        return {distance, angle, colors, alphas, ratios, blurX, blurY, strength, quality, type, knockout};
    }
    case Kind::ColorMatrix:
        return {Prop{"matrix", [](Machine& m, const FilterNative& f) { return NumberArray(m, f.matrix); },
                     [](Machine& m, FilterNative& f, const Value& v) {
                         // Non-objects are ignored and the old matrix is kept. Short arrays are
                         // padded with zeros to 20 entries, and non-finite entries become 0.
                         if (!v.isObject())
                             return;
                         std::vector<double> values = ReadNumbers(m, v, 20);
                         values.resize(20, 0.0);
                         for (double& x : values)
                             x = std::isfinite(x) ? x : 0.0;
                         f.matrix = values;
                     }}};
    case Kind::Convolution: {
        const auto dim = [](const char* name, int FilterNative::*field) {
            return Prop{name, [field](Machine&, const FilterNative& f) { return Value(f.*field); },
                        [field](Machine& m, FilterNative& f, const Value& v) {
                            // Each dimension is clamped to 0..15, and the kernel is resized to the
                            // new product, keeping its leading values. Setting 3 and then 3 leaves
                            // 9 entries.
                            f.*field = std::clamp(m.toInt32(v), 0, 15);
                            f.matrix.resize(std::size_t(f.matrixX * f.matrixY), 0.0);
                        }};
        };
        return {dim("matrixX", &FilterNative::matrixX), dim("matrixY", &FilterNative::matrixY),
                Prop{"matrix", [](Machine& m, const FilterNative& f) { return NumberArray(m, f.matrix); },
                     [](Machine& m, FilterNative& f, const Value& v) {
                         // Reads at most 225 (15 by 15) values and sizes them to the current
                         // dimensions, so matrixX and matrixY must be set before matrix.
                         std::vector<double> values = ReadNumbers(m, v, 225);
                         values.resize(std::size_t(f.matrixX * f.matrixY), 0.0);
                         f.matrix = values;
                     }},
                Prop{"divisor", [](Machine&, const FilterNative& f) { return Value(f.divisor); },
                     [](Machine& m, FilterNative& f, const Value& v) { f.divisor = m.toNumber(v); }},
                Prop{"bias", [](Machine&, const FilterNative& f) { return Value(f.bias); },
                     [](Machine& m, FilterNative& f, const Value& v) { f.bias = m.toNumber(v); }},
                flag("preserveAlpha", &FilterNative::preserveAlpha), flag("clamp", &FilterNative::clamp),
                color("color", &FilterNative::color), num("alpha", &FilterNative::alpha, 0, 1)};
    }
    case Kind::DisplacementMap: {
        const auto component = [](const char* name, int FilterNative::*field) {
            return Prop{name, [field](Machine&, const FilterNative& f) { return Value(f.*field); },
                        [field](Machine& m, FilterNative& f, const Value& v) { f.*field = m.toInt32(v) & 0xF; }};
        };
        // The getter always returns undefined; only the setter keeps the bitmap, through BitmapOf.
        return {Prop{"mapBitmap", [](Machine&, const FilterNative&) { return Value(); },
                     [](Machine&, FilterNative& f, const Value& v) { f.mapBitmap = BitmapOf(v); }},
                Prop{"mapPoint", [](Machine& m, const FilterNative& f) {
                         // Builds a new flash.geom.Point on each read, so changing the returned
                         // point does not move the map.
                         const Value geom = m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("geom"));
                         return m.construct(m.get(geom, QStringLiteral("Point")), {Value(f.mapX), Value(f.mapY)});
                     },
                     [](Machine& m, FilterNative& f, const Value& v) {
                         if (!v.isObject())
                             return;
                         const double x = m.toNumber(m.get(v, QStringLiteral("x"))), y = m.toNumber(m.get(v, QStringLiteral("y")));
                         f.mapX = std::isfinite(x) ? x : 0.0;
                         f.mapY = std::isfinite(y) ? y : 0.0;
                     }},
                component("componentX", &FilterNative::componentX), component("componentY", &FilterNative::componentY),
                num("scaleX", &FilterNative::scaleX, -65535, 65535), num("scaleY", &FilterNative::scaleY, -65535, 65535),
                Prop{"mode", [](Machine&, const FilterNative& f) { return Value(f.mode); },
                     [](Machine& m, FilterNative& f, const Value& v) {
                         const QString s = m.toString(v);
                         // An unrecognised string leaves the previous mode in place.
                         for (const char* known : {"wrap", "clamp", "ignore", "color"})
                             if (s == QLatin1String(known))
                                 f.mode = s;
                     }},
                color("color", &FilterNative::color), num("alpha", &FilterNative::alpha, 0, 1)};
    }
    }
    // Reached only for kind values outside the switch; such a class has no properties.
    return {};
}

// Null unless the value is an object whose native part is a FilterNative.
FilterNative* MutableFilterOf(const Value& v)
{
    return v.isObject() ? dynamic_cast<FilterNative*>(v.o->native.get()) : nullptr;
}

// A straightforward convolution over premultiplied pixels; edges repeat (clamp) or take the
// filter's colour.
void Convolve(const FilterNative& f, QImage& img)
{
    // Skips the filter when a dimension is 0 or the kernel is shorter than matrixX times matrixY.
    if (f.matrixX <= 0 || f.matrixY <= 0 || f.matrix.size() < std::size_t(f.matrixX * f.matrixY))
        return;
    // A 15x15 kernel over the largest picture is billions of steps: such a call is left out.
    if (std::int64_t(img.width()) * img.height() * f.matrixX * f.matrixY > 256'000'000) {
        qWarning("ConvolutionFilter: %dx%d kernel over %dx%d pixels left out", f.matrixX, f.matrixY, img.width(), img.height());
        return;
    }
    // Reads from a copy so that pixels already written are not fed back into their neighbours.
    const QImage src = img.copy();
    const double divisor = (f.divisor == 0 || !std::isfinite(f.divisor)) ? 1.0 : f.divisor;
    // The kernel centre. A width of 3 gives offsets -1..1; an even width of 4 gives -2..1.
    const int hx = f.matrixX / 2, hy = f.matrixY / 2;
    // The edge colour is premultiplied here and unpremultiplied again below, like every other
    // sample.
    const QRgb outside = pixels::Premultiply((std::uint32_t(std::lround(f.alpha * 255)) << 24) | f.color);
    for (int y = 0; y < img.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < f.matrixY; ++j)
                for (int i = 0; i < f.matrixX; ++i) {
                    int sx = x + i - hx, sy = y + j - hy;
                    QRgb p;
                    if (sx < 0 || sy < 0 || sx >= img.width() || sy >= img.height()) {
                        if (!f.clamp) {
                            p = outside;
                        } else {
                            sx = std::clamp(sx, 0, img.width() - 1);
                            sy = std::clamp(sy, 0, img.height() - 1);
                            p = reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx];
                        }
                    } else {
                        p = reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx];
                    }
                    // The kernel is applied to unpremultiplied channels, and the result is
                    // premultiplied again on output.
                    const std::uint32_t c = pixels::Unmultiply(p);
                    const double k = f.matrix[std::size_t(j * f.matrixX + i)];
                    sum[0] += k * ((c >> 16) & 0xFF);
                    sum[1] += k * ((c >> 8) & 0xFF);
                    sum[2] += k * (c & 0xFF);
                    sum[3] += k * (c >> 24);
                }
            // Divides by the divisor, adds the bias, clamps to 0..255 and truncates. For example,
            // a sum of 900 with divisor 9 and bias 10 gives 110.
            const auto to8 = [&](double v) { return std::uint32_t(std::clamp(v / divisor + f.bias, 0.0, 255.0)); };
            const std::uint32_t self = pixels::Unmultiply(reinterpret_cast<const QRgb*>(src.constScanLine(y))[x]);
            // With preserveAlpha the pixel keeps its own alpha, and the kernel only changes
            // colour.
            const std::uint32_t a = f.preserveAlpha ? self >> 24 : to8(sum[3]);
            out[x] = pixels::Premultiply((a << 24) | (to8(sum[0]) << 16) | (to8(sum[1]) << 8) | to8(sum[2]));
        }
    }
}

// Moves pixels by the map picture's channels: 128 stays, 0 and 255 move by half the scale.
void Displace(const FilterNative& f, QImage& img)
{
    // A missing or disposed map leaves the picture unchanged.
    if (!f.mapBitmap || f.mapBitmap->disposed())
        return;
    const QImage src = img.copy();
    // Maps a component code to a channel: 1 is red, 2 green, 4 blue and 8 alpha. Any other code
    // gives the neutral 128.
    const auto channel = [](std::uint32_t c, int which) -> int {
        switch (which) {
        case 1: return int((c >> 16) & 0xFF);
        case 2: return int((c >> 8) & 0xFF);
        case 4: return int(c & 0xFF);
        case 8: return int(c >> 24);
        default: return 128;
        }
    };
    const QRgb outside = pixels::Premultiply((std::uint32_t(std::lround(f.alpha * 255)) << 24) | f.color);
    // mapPoint is truncated to whole pixels. It places the map's top-left corner within the
    // picture.
    const int mx = int(f.mapX), my = int(f.mapY);
    for (int y = 0; y < img.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const std::uint32_t map = pixels::GetPixel32(*f.mapBitmap, x - mx, y - my);
            const bool inMap = x - mx >= 0 && y - my >= 0 && x - mx < f.mapBitmap->width() && y - my < f.mapBitmap->height();
            // The shift is floor((c - 128) * scale / 256). With scale 10, c = 255 gives 4 and c =
            // 0 gives -5. Pixels outside the map area do not move.
            const int dx = inMap ? int(std::floor((channel(map, f.componentX) - 128) * f.scaleX / 256)) : 0;
            const int dy = inMap ? int(std::floor((channel(map, f.componentY) - 128) * f.scaleY / 256)) : 0;
            int sx = x + dx, sy = y + dy;
            const bool inside = sx >= 0 && sy >= 0 && sx < img.width() && sy < img.height();
            // A source position outside the picture is handled by mode. wrap takes it modulo the
            // size (-1 becomes width - 1), clamp pins it to the edge, ignore keeps the pixel's own
            // colour, and color uses the edge colour.
            if (!inside) {
                if (f.mode == QLatin1String("wrap")) {
                    sx = ((sx % img.width()) + img.width()) % img.width();
                    sy = ((sy % img.height()) + img.height()) % img.height();
                } else if (f.mode == QLatin1String("clamp")) {
                    sx = std::clamp(sx, 0, img.width() - 1);
                    sy = std::clamp(sy, 0, img.height() - 1);
                } else if (f.mode == QLatin1String("ignore")) {
                    sx = x;
                    sy = y;
                } else {
                    out[x] = outside;
                    continue;
                }
            }
            out[x] = reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx];
        }
    }
}

}  // namespace

// Read-only access for callers outside this file.
const FilterNative* FilterOf(const Value& v) { return MutableFilterOf(v); }

// Fills an engine filter record from the script settings and returns false when no record applies.
// out is reset first so that fields from an earlier use do not carry over. Angles go from degrees
// to radians.
bool FilterRecord(const FilterNative& f, swf::Filter& out)
{
    out = swf::Filter{};
    out.blurX = f.blurX;
    out.blurY = f.blurY;
    out.passes = f.quality;
    out.strength = f.strength;
    out.distance = f.distance;
    out.angle = f.angle * M_PI / 180.0;
    out.knockout = f.knockout;
    switch (f.kind) {
    case Kind::Blur:
        out.type = swf::Filter::Blur;
        return true;
    case Kind::DropShadow:
        out.type = swf::Filter::DropShadow;
        out.color = ToRgba(f.color, f.alpha);
        out.inner = f.inner;
        out.compositeSource = !f.hideObject;
        return true;
    case Kind::Glow:
        out.type = swf::Filter::Glow;
        out.color = ToRgba(f.color, f.alpha);
        out.inner = f.inner;
        return true;
    case Kind::Bevel:
    case Kind::GradientBevel:
    case Kind::GradientGlow:
        // The three bevel-like kinds share the colour, highlight and gradient-stop fields.
        out.type = f.kind == Kind::Bevel ? swf::Filter::Bevel : f.kind == Kind::GradientBevel ? swf::Filter::GradientBevel : swf::Filter::GradientGlow;
        out.color = ToRgba(f.shadowColor, f.shadowAlpha);
        out.highlight = ToRgba(f.highlightColor, f.highlightAlpha);
        // The type string becomes two flags: "inner" sets inner, "full" sets onTop, and "outer"
        // sets neither.
        out.inner = f.type == QLatin1String("inner");
        out.onTop = f.type == QLatin1String("full");
        for (std::size_t i = 0; i < f.colors.size(); ++i) {
            // A stop with no alpha gets 1, and one with no ratio gets 0.
            out.colors.push_back(ToRgba(f.colors[i], i < f.alphas.size() ? f.alphas[i] : 1.0));
            out.ratios.push_back(std::uint8_t(i < f.ratios.size() ? f.ratios[i] : 0));
        }
        return true;
    case Kind::ColorMatrix:
        out.type = swf::Filter::ColorMatrix;
        // The matrix kinds carry no blur, whatever was copied above.
        out.blurX = out.blurY = 0;
        for (std::size_t i = 0; i < 20; ++i)
            out.matrix[i] = i < f.matrix.size() ? float(f.matrix[i]) : 0.f;
        return true;
    case Kind::Convolution:
        out.type = swf::Filter::Convolution;
        out.blurX = out.blurY = 0;
        out.matrixX = f.matrixX;
        out.matrixY = f.matrixY;
        out.divisor = float(f.divisor);
        out.bias = float(f.bias);
        for (double k : f.matrix)
            out.kernel.push_back(float(k));
        out.color = ToRgba(f.color, f.alpha);
        out.clamp = f.clamp;
        out.preserveAlpha = f.preserveAlpha;
        return true;
    case Kind::DisplacementMap:
        return false;  // the engine's records have no displacement maps
    }
    return false;
}

// Builds script settings from an engine record. Record type numbers index kinds, so 0 gives
// DropShadow and 2 gives Glow; 8 and above fall back to Blur defaults.
FilterNative FilterFromRecord(const swf::Filter& r)
{
    static const Kind kinds[] = {Kind::DropShadow, Kind::Blur, Kind::Glow, Kind::Bevel, Kind::GradientGlow, Kind::Convolution, Kind::ColorMatrix, Kind::GradientBevel};
    FilterNative f = Defaults(r.type < 8 ? kinds[r.type] : Kind::Blur);
    const auto rgb = [](const swf::Rgba& c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; };
    f.blurX = r.blurX;
    f.blurY = r.blurY;
    f.quality = r.passes;
    f.strength = r.strength;
    f.distance = r.distance;
    // Radians back to degrees.
    f.angle = r.angle * 180.0 / M_PI;
    f.knockout = r.knockout;
    f.inner = r.inner;
    f.hideObject = !r.compositeSource;
    f.color = rgb(r.color);
    // Alpha bytes map back to 0..1, so 128 gives about 0.502.
    f.alpha = r.color.a / 255.0;
    switch (f.kind) {
    case Kind::Bevel:
    case Kind::GradientBevel:
    case Kind::GradientGlow:
        f.shadowColor = rgb(r.color);
        f.shadowAlpha = r.color.a / 255.0;
        f.highlightColor = rgb(r.highlight);
        f.highlightAlpha = r.highlight.a / 255.0;
        // onTop wins over inner, so a record with both becomes "full".
        f.type = r.onTop ? QStringLiteral("full") : r.inner ? QStringLiteral("inner") : QStringLiteral("outer");
        for (std::size_t i = 0; i < r.colors.size(); ++i) {
            f.colors.push_back(rgb(r.colors[i]));
            f.alphas.push_back(r.colors[i].a / 255.0);
            f.ratios.push_back(i < r.ratios.size() ? r.ratios[i] : 0);
        }
        break;
    case Kind::ColorMatrix:
        f.matrix.assign(r.matrix, r.matrix + 20);
        break;
    case Kind::Convolution:
        f.matrixX = r.matrixX;
        f.matrixY = r.matrixY;
        f.divisor = r.divisor;
        f.bias = r.bias;
        f.matrix.assign(r.kernel.begin(), r.kernel.end());
        f.clamp = r.clamp;
        f.preserveAlpha = r.preserveAlpha;
        break;
    default:
        break;
    }
    return f;
}

// Looks up the class under flash.filters at call time. If its prototype is missing, the object has
// none. The object gets its own FilterNative built from f.
Value NewFilter(Machine& m, const FilterNative& f)
{
    const Value pkg = m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("filters"));
    const Value cls = m.get(pkg, QString::fromLatin1(ClassName(f.kind)));
    const Value proto = m.get(cls, QStringLiteral("prototype"));
    ObjectPtr o = m.newObject(proto.isObject() ? proto.o : nullptr);
    o->native = std::make_shared<FilterNative>(f);
    return Value(o);
}

// How far a filter's output reaches beyond the picture. Colour matrix, convolution and
// displacement report none. Blur reach is half the box width times passes: blurX 10 gives width 9,
// so 4 per pass, and quality 3 gives 12.
QMargins FilterMargins(const FilterNative& f)
{
    if (f.kind == Kind::ColorMatrix || f.kind == Kind::Convolution || f.kind == Kind::DisplacementMap)
        return {};
    const int passes = std::clamp(f.quality, 0, 15);
    const int hx = int(BoxWidth(f.blurX) / 2) * passes, hy = int(BoxWidth(f.blurY) / 2) * passes;
    QMargins m(hx, hy, hx, hy);
    // Blur, glow and inner drop shadow add no offset. The others add the offset on every side,
    // whatever its sign: distance 4 at 45 degrees adds ceil(2.83) = 3.
    if (f.kind != Kind::Blur && f.kind != Kind::Glow && !(f.inner && f.kind == Kind::DropShadow)) {
        const double a = f.angle * M_PI / 180.0;
        const int dx = int(std::ceil(std::abs(std::cos(a) * f.distance))), dy = int(std::ceil(std::abs(std::sin(a) * f.distance)));
        m += QMargins(dx, dy, dx, dy);
    }
    return m;
}

// Applies the filter to the picture in place, replacing it for the composite filters. It always
// leaves the result in premultiplied ARGB32.
void FilterPicture(const FilterNative& f, QImage& picture)
{
    const int passes = std::clamp(f.quality, 0, 15);
    const double angle = f.angle * M_PI / 180.0;
    const auto qcolor = [](std::uint32_t rgb, double alpha) {
        return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), int(std::lround(std::clamp(alpha, 0.0, 1.0) * 255)));
    };
    switch (f.kind) {
    case Kind::Blur:
        filters::BoxBlur(picture, BoxWidth(f.blurX), BoxWidth(f.blurY), passes);
        break;
    case Kind::DropShadow: {
        filters::DropShadowParams p;
        p.color = qcolor(f.color, f.alpha);
        p.blurX = BoxWidth(f.blurX);
        p.blurY = BoxWidth(f.blurY);
        p.angleRadians = angle;
        p.distance = f.distance;
        p.strength = f.strength;
        p.passes = passes;
        p.inner = f.inner;
        p.knockout = f.knockout;
        p.hideObject = f.hideObject;
        picture = filters::DropShadow(picture, p);
        break;
    }
    case Kind::Glow:
    case Kind::GradientGlow: {
        filters::GlowParams p;
        // A gradient glow uses only its last stop's colour; with no stops it glows transparent.
        p.color = f.kind == Kind::Glow ? qcolor(f.color, f.alpha)
                                       : (f.colors.empty() ? QColor(Qt::transparent) : qcolor(f.colors.back(), f.alphas.empty() ? 1.0 : f.alphas.back()));
        p.blurX = BoxWidth(f.blurX);
        p.blurY = BoxWidth(f.blurY);
        p.strength = f.strength;
        p.passes = passes;
        p.inner = f.kind == Kind::Glow ? f.inner : f.type == QLatin1String("inner");
        p.knockout = f.knockout;
        picture = filters::Glow(picture, p);
        break;
    }
    case Kind::Bevel:
    case Kind::GradientBevel: {
        filters::BevelParams p;
        if (f.kind == Kind::Bevel) {
            p.highlightColor = qcolor(f.highlightColor, f.highlightAlpha);
            p.shadowColor = qcolor(f.shadowColor, f.shadowAlpha);
        } else if (!f.colors.empty()) {
            p.highlightColor = qcolor(f.colors.front(), f.alphas.empty() ? 1.0 : f.alphas.front());
            p.shadowColor = qcolor(f.colors.back(), f.alphas.empty() ? 1.0 : f.alphas.back());
        }
        p.blurX = BoxWidth(f.blurX);
        p.blurY = BoxWidth(f.blurY);
        p.angleRadians = angle;
        p.distance = f.distance;
        p.strength = f.strength;
        p.passes = passes;
        p.inner = f.type == QLatin1String("inner");
        p.onTop = f.type == QLatin1String("full");
        p.knockout = f.knockout;
        picture = filters::Bevel(picture, p);
        break;
    }
    case Kind::ColorMatrix: {
        // Entries missing from a short matrix stay 0.
        float k[20] = {};
        for (std::size_t i = 0; i < 20 && i < f.matrix.size(); ++i)
            k[i] = float(f.matrix[i]);
        filters::ApplyColorMatrix(picture, k);
        break;
    }
    case Kind::Convolution:
        Convolve(f, picture);
        break;
    case Kind::DisplacementMap:
        Displace(f, picture);
        break;
    }
    // Converts after every kind, so callers can rely on the format whichever path ran.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Adds BitmapFilter and the nine filter classes to the flash.filters package, which must already
// be an object because pkg.o is written to.
void InstallFilters(Machine& m)
{
    const Value pkg = m.get(m.get(Value(m.global), QStringLiteral("flash")), QStringLiteral("filters"));
    // BitmapFilter: the common base with clone().
    ObjectPtr base = m.newObject();
    // The base constructor does nothing; the subclass constructors below set up the native part.
    auto baseCtor = m.newNative([](Machine&, const Value&, std::vector<Value>&) { return Value(); }, base);
    m.constant(pkg.o, QStringLiteral("BitmapFilter"), Value(ObjectPtr(baseCtor)), 0);
    m.method(base, QStringLiteral("clone"), [](Machine& m, const Value& self, std::vector<Value>&) {
        const FilterNative* f = FilterOf(self);
        // clone makes a new object of the same class with a copy of the settings. For non-filters
        // it returns undefined.
        return f ? NewFilter(m, *f) : Value();
    });
    for (Kind k : {Kind::DropShadow, Kind::Blur, Kind::Glow, Kind::Bevel, Kind::GradientGlow, Kind::Convolution, Kind::ColorMatrix,
                   Kind::GradientBevel, Kind::DisplacementMap}) {
        // Each class prototype inherits from the base, so clone is shared by all nine.
        ObjectPtr p = m.newObject(base);
        const std::vector<Prop> props = PropsOf(k);
        // Acts only when called on an object. It starts from Defaults and applies positional
        // arguments through the property setters, skipping undefined ones. Any earlier native part
        // on self is replaced.
        auto ctor = m.newNative([k, props](Machine& m, const Value& self, std::vector<Value>& args) {
            if (!self.isObject())
                return Value();
            auto f = std::make_shared<FilterNative>(Defaults(k));
            // Arguments follow the order of the properties.
            for (std::size_t i = 0; i < args.size() && i < props.size(); ++i)
                if (!args[i].isUndefined())
                    props[i].set(m, *f, args[i]);
            self.o->native = std::move(f);
            return Value();
        }, p);
        m.constant(pkg.o, QString::fromLatin1(ClassName(k)), Value(ObjectPtr(ctor)), 0);
        // Each Prop becomes a getter/setter property on the prototype. Reading from a non-filter
        // gives undefined, and writes to one are ignored.
        for (const Prop& prop : props) {
            auto get = prop.get;
            auto set = prop.set;
            m.addProperty(p, QString::fromLatin1(prop.name), [get](Machine& m, const Value& self, std::vector<Value>&) {
                const FilterNative* f = FilterOf(self);
                return f ? get(m, *f) : Value();
            }, [set](Machine& m, const Value& self, std::vector<Value>& args) {
                if (FilterNative* f = MutableFilterOf(self))
                    set(m, *f, Arg(args, 0));
                return Value();
            });
        }
    }
}

}  // namespace flash::avm1::Builtins
