/*
 * Implements the script bitmap pixel operations (pixel access, fills, copies, channel and colour
 * changes, generated noise, comparisons, dissolves, flood fill and hit tests) over ScriptBitmap
 * rows that hold premultiplied ARGB. Script colours come in and go out unpremultiplied, so each
 * operation converts through Premultiply and Unmultiply at its edges. Copy-style operations first
 * call ClipCopy to trim the source rectangle and move the destination point so both fit their
 * pictures. They then read through a Reader, so that when source and target are the same bitmap
 * the reads see the pixels from before the loop began. A target that is not transparent gets alpha
 * 255 on every write.
 */
#include "flash/avm1/BitmapOps.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

namespace flash::avm1::pixels {

namespace {

// Byte fields of a packed ARGB word; alpha is the top byte.
inline int A(QRgb p) { return int(p >> 24); }
inline int R(QRgb p) { return int((p >> 16) & 0xFF); }
inline int G(QRgb p) { return int((p >> 8) & 0xFF); }
inline int B(QRgb p) { return int(p & 0xFF); }
// Does no masking, so callers must keep each argument within 0..255 or it spills into the
// neighbouring field.
inline QRgb Pack(int a, int r, int g, int b) { return (QRgb(a) << 24) | (QRgb(r) << 16) | (QRgb(g) << 8) | QRgb(b); }

// A picture to read from: the source itself, or a copy of it when it is also being written.
class Reader {
public:
    // The deep copy when source is target keeps the loop's writes into the target's rows from
    // feeding back into later reads.
    Reader(const ScriptBitmap& source, const ScriptBitmap& target)
        : m_image(&source == &target ? source.image().copy() : source.image()), m_transparent(source.transparent())
    {
    }
    // No bounds check: callers pass coordinates inside the rectangle ClipCopy returned, or test
    // contains() first.
    QRgb at(int x, int y) const { return reinterpret_cast<const QRgb*>(m_image.constScanLine(y))[x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_image.width() && y < m_image.height(); }
    bool transparent() const { return m_transparent; }

private:
    QImage m_image;  // shares the pixels unless it had to copy them
    bool m_transparent;
};

// Writable reference into row y; no bounds check, callers test the coordinates first.
inline QRgb& At(ScriptBitmap& b, int x, int y) { return b.row(y)[x]; }

// The Park-Miller generator behind noise().
class Lehmer {
public:
    explicit Lehmer(std::uint32_t seed) : m_x(seed) {}
    std::uint32_t next()
    {
        // Taken in 64 bits because m_x times 16807 exceeds 32 bits; seed 1 gives 16807, then
        // 282475249.
        m_x = std::uint32_t((std::uint64_t(m_x) * 16807u) % 2147483647u);
        return m_x;
    }
    // Requires high >= low; with low 10 and high 20 the result is 10 plus next() modulo 11.
    int inRange(int low, int high) { return low + int(next() % std::uint32_t(high - low + 1)); }

private:
    std::uint32_t m_x;
};

// Whole part of a coordinate, kept in a range where the lattice arithmetic cannot overflow.
int SafeTrunc(double v)
{
    // Non-finite input gives 0; the clamp keeps the int conversion defined and leaves room for
    // adding kN and one more cell.
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp(v, -1e9, 1e9));
}

// Classic Perlin turbulence as the SVG filter description gives it, which the player's
// perlinNoise follows: four gradient tables (one per channel) from a Park-Miller sequence.
class Turbulence {
public:
    // Per channel, draws 256 gradients from successive random pairs and scales each to unit length
    // unless both parts are zero. It then shuffles the lattice 0..255 with further draws and
    // repeats the first 258 entries above 256, so noise2 can index up to 255 + 255 without
    // wrapping. The order of draws fixes the picture a seed gives: moving any step changes every
    // output.
    explicit Turbulence(std::int64_t seed)
    {
        seed = Setup(seed);
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < kB; ++i) {
                m_lattice[i] = i;
                for (int j = 0; j < 2; ++j) {
                    seed = Random(seed);
                    // seed % 512 runs 0..511, so each part lies in [-1, 255/256]; 0 gives -1.0 and
                    // 511 gives 255/256.
                    m_gradient[k][i][j] = double((seed % (2 * kB)) - kB) / kB;
                }
                const double s = std::sqrt(m_gradient[k][i][0] * m_gradient[k][i][0] + m_gradient[k][i][1] * m_gradient[k][i][1]);
                if (s > 0) {
                    m_gradient[k][i][0] /= s;
                    m_gradient[k][i][1] /= s;
                }
            }
        }
        // Swaps each slot from the top down with a random slot at or below 255, using the seed
        // left over from the gradients.
        for (int i = kB - 1; i > 0; --i) {
            const int k = m_lattice[i];
            seed = Random(seed);
            const int j = int(seed % kB);
            m_lattice[i] = m_lattice[j];
            m_lattice[j] = k;
        }
        // Copies entries 0..257 to 256..513; entries 256 and 257 are read only after the first two
        // passes have written them.
        for (int i = 0; i < kB + 2; ++i) {
            m_lattice[kB + i] = m_lattice[i];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 2; ++j)
                    m_gradient[k][kB + i][j] = m_gradient[k][i][j];
        }
    }

    // 64 bits: the values double every octave.
    struct Stitch {
        // width and height are tile periods in lattice cells; wrapX and wrapY are the kN-shifted
        // cell indices at which the lattice wraps back.
        std::int64_t width, height, wrapX, wrapY;
    };

    // Sums octaves of noise2 at doubling frequency and halving weight: signed values when fractal,
    // absolute values otherwise. Each octave adds its own offset from offsets; missing ones count
    // as zero.
    double turbulence(int channel, double px, double py, double freqX, double freqY, int octaves, bool fractal, bool doStitch,
                      double tileW, double tileH, const std::vector<QPointF>& offsets) const
    {
        Stitch stitch{};
        if (doStitch) {
            // Frequencies move to the nearest ones whose period divides the tile.
            if (freqX != 0.0) {
                // E.g. tileW 100, freqX 0.0123: 1.23 cells gives lo 0.01 and hi 0.02; 1.23 <
                // 1.626, so lo wins. Under one cell lo is 0, the ratio is infinite and hi is
                // chosen.
                const double lo = std::floor(tileW * freqX) / tileW, hi = std::ceil(tileW * freqX) / tileW;
                freqX = (freqX / lo < hi / freqX) ? lo : hi;
            }
            if (freqY != 0.0) {
                const double lo = std::floor(tileH * freqY) / tileH, hi = std::ceil(tileH * freqY) / tileH;
                freqY = (freqY / lo < hi / freqY) ? lo : hi;
            }
            // Cells across the tile after the frequency change, rounded: 0.01 over 100 pixels
            // gives 1.
            stitch.width = SafeTrunc(tileW * freqX + 0.5);
            stitch.height = SafeTrunc(tileH * freqY + 0.5);
            stitch.wrapX = kN + stitch.width;
            stitch.wrapY = kN + stitch.height;
        }
        double sum = 0, ratio = 1;
        for (int o = 0; o < octaves; ++o) {
            const QPointF off = std::size_t(o) < offsets.size() ? offsets[std::size_t(o)] : QPointF();
            const double n = noise2(channel, (px + off.x()) * freqX * ratio, (py + off.y()) * freqY * ratio, doStitch ? &stitch : nullptr);
            sum += (fractal ? n : std::abs(n)) / ratio;
            ratio *= 2;
            // Doubling wrapX - kN along with the width keeps wrapX equal to kN plus width each
            // octave; the clamp stops 32 doublings from overflowing.
            if (doStitch) {
                constexpr std::int64_t kLimit = std::int64_t(1) << 60;
                stitch.width = std::min(stitch.width * 2, kLimit);
                stitch.wrapX = std::clamp(2 * stitch.wrapX - kN, -kLimit, kLimit);
                stitch.height = std::min(stitch.height * 2, kLimit);
                stitch.wrapY = std::clamp(2 * stitch.wrapY - kN, -kLimit, kLimit);
            }
        }
        return sum;
    }

private:
    // kB is the lattice size; kN is added to coordinates so that for inputs above -kN the
    // truncation acts as a floor, and being a multiple of 256 it disappears under the & 0xFF mask.
    static constexpr int kB = 256;
    static constexpr int kN = 4096;
    // kQ and kR are kM / kA and kM % kA, the parts Schrage's method uses.
    static constexpr std::int64_t kM = 2147483647, kA = 16807, kQ = 127773, kR = 2836;

    static std::int64_t Setup(std::int64_t seed)
    {
        // Maps non-positive seeds to positive ones: 0 becomes 1 and -5 becomes 6.
        if (seed <= 0)
            seed = -(seed % (kM - 1)) + 1;
        if (seed > kM - 1)
            seed = kM - 1;
        return seed;
    }
    static std::int64_t Random(std::int64_t seed)
    {
        // Schrage's method: kA * seed mod kM without forming the full product; a non-positive
        // result is brought back by adding kM.
        std::int64_t r = kA * (seed % kQ) - kR * (seed / kQ);
        if (r <= 0)
            r += kM;
        return r;
    }
    // 3t² - 2t³, flat at 0 and 1; t = 0.25 gives 0.15625.
    static double SCurve(double t) { return t * t * (3. - 2. * t); }
    static double Lerp(double t, double a, double b) { return a + t * (b - a); }

    // Gradient noise at one point: splits each coordinate into a cell and a fraction, wraps cells
    // when stitching, hashes the four corners through the lattice, dots each corner's gradient
    // with the offset to it, and blends the four with S-curve weights. At a whole-number point the
    // result is 0.
    double noise2(int channel, double vx, double vy, const Stitch* stitch) const
    {
        double t = vx + kN;
        const int tx = SafeTrunc(t);
        std::int64_t bx0 = tx, bx1 = std::int64_t(tx) + 1;
        const double rx0 = t - tx, rx1 = rx0 - 1.0;
        t = vy + kN;
        const int ty = SafeTrunc(t);
        std::int64_t by0 = ty, by1 = std::int64_t(ty) + 1;
        const double ry0 = t - ty, ry1 = ry0 - 1.0;
        if (stitch) {
            // Subtracting width once maps the cell at the wrap back to the start: width 4 turns
            // cell 4100 into 4096, so the tile's right edge matches its left.
            if (bx0 >= stitch->wrapX)
                bx0 -= stitch->width;
            if (bx1 >= stitch->wrapX)
                bx1 -= stitch->width;
            if (by0 >= stitch->wrapY)
                by0 -= stitch->height;
            if (by1 >= stitch->wrapY)
                by1 -= stitch->height;
        }
        bx0 &= 0xFF;
        bx1 &= 0xFF;
        by0 &= 0xFF;
        by1 &= 0xFF;
        const int i = m_lattice[bx0], j = m_lattice[bx1];
        const int b00 = m_lattice[i + int(by0)], b10 = m_lattice[j + int(by0)], b01 = m_lattice[i + int(by1)], b11 = m_lattice[j + int(by1)];
        const double sx = SCurve(rx0), sy = SCurve(ry0);
        const auto& g = m_gradient[channel];
        const double a = Lerp(sx, rx0 * g[b00][0] + ry0 * g[b00][1], rx1 * g[b10][0] + ry0 * g[b10][1]);
        const double b = Lerp(sx, rx0 * g[b01][0] + ry1 * g[b01][1], rx1 * g[b11][0] + ry1 * g[b11][1]);
        return Lerp(sy, a, b);
    }

    // 514 entries: 256, their repeat, and two more so lattice[i + by] stays in range.
    int m_lattice[kB + kB + 2] = {};
    double m_gradient[4][kB + kB + 2][2] = {};
};

// A float to a byte the way the player converts noise: towards zero, saturating.
int Saturate(double v)
{
    // The negated test also sends NaN to 0. 254.9 gives 254, 300 gives 255.
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : int(v);
}

}  // namespace

QRgb Premultiply(std::uint32_t argb, bool transparent)
{
    // A picture that is not transparent ignores the given alpha and uses 255.
    const unsigned a = transparent ? argb >> 24 : 255u;
    // Rounded c * a / 255: c 200 at a 128 gives 51455 / 510, i.e. 100.
    const auto mul = [a](unsigned c) { return int((c * a * 2 + 255) / 510); };
    return Pack(int(a), mul((argb >> 16) & 0xFF), mul((argb >> 8) & 0xFF), mul(argb & 0xFF));
}

std::uint32_t Unmultiply(QRgb p)
{
    const unsigned a = p >> 24;
    // Alpha 0 leaves no colour to recover, so the whole word is 0.
    if (a == 0)
        return 0;
    // Rounded c * 255 / a, capped at 255: c 100 at a 128 gives 51128 / 256, i.e. 199.
    const auto un = [a](unsigned c) { return std::min(255u, (c * 255 * 2 + a) / (2 * a)); };
    return Pack(int(a), int(un((p >> 16) & 0xFF)), int(un((p >> 8) & 0xFF)), int(un(p & 0xFF)));
}

// Source-over for premultiplied pixels; the destination is scaled by (255 - As) / 256. E.g. source
// alpha 128 over opaque destination: 128 + 126 = 254.
QRgb BlendOver(QRgb d, QRgb s)
{
    const int k = 255 - A(s);
    return Pack(A(s) + ((A(d) * k) >> 8), R(s) + ((R(d) * k) >> 8), G(s) + ((G(d) * k) >> 8), B(s) + ((B(d) * k) >> 8));
}

QRect ClipCopy(QSize source, QSize target, QRect sourceRect, QPoint& dest)
{
    if (sourceRect.width() <= 0 || sourceRect.height() <= 0)
        return {};
    // In 64 bits: a script may pass any int for any corner.
    const auto clip = [](std::int64_t srcPos, std::int64_t size, std::int64_t dstPos, std::int64_t srcLimit, std::int64_t dstLimit,
                         std::int64_t& from, std::int64_t& to, std::int64_t& at) {
        from = std::max<std::int64_t>(srcPos, 0);
        to = std::min<std::int64_t>(srcPos + size, srcLimit);
        const std::int64_t shift = dstPos - srcPos;
        from = std::max(from, -shift);
        to = std::min(to, dstLimit - shift);
        at = from + shift;
    };
    std::int64_t x0, x1, dx, y0, y1, dy;
    clip(sourceRect.x(), sourceRect.width(), dest.x(), source.width(), target.width(), x0, x1, dx);
    clip(sourceRect.y(), sourceRect.height(), dest.y(), source.height(), target.height(), y0, y1, dy);
    if (x1 <= x0 || y1 <= y0)
        return {};
    // The int casts hold because every value now lies within 0 and a picture's size.
    dest = QPoint(int(dx), int(dy));
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

// Outside the picture, and at alpha 0, the result is 0.
std::uint32_t GetPixel32(const ScriptBitmap& b, int x, int y)
{
    if (x < 0 || y < 0 || x >= b.width() || y >= b.height())
        return 0;
    return Unmultiply(b.row(y)[x]);
}

void SetPixel32(ScriptBitmap& b, int x, int y, std::uint32_t argb)
{
    if (x < 0 || y < 0 || x >= b.width() || y >= b.height())
        return;
    // On a picture that is not transparent the alpha byte of argb is dropped.
    At(b, x, y) = Premultiply(argb, b.transparent());
}

void SetPixel(ScriptBitmap& b, int x, int y, std::uint32_t rgb)
{
    if (x < 0 || y < 0 || x >= b.width() || y >= b.height())
        return;
    // Alpha is the same byte in premultiplied and plain form, so the stored one can be reused as
    // is.
    const std::uint32_t alpha = b.transparent() ? At(b, x, y) & 0xFF000000u : 0xFF000000u;
    At(b, x, y) = Premultiply((rgb & 0xFFFFFF) | alpha, b.transparent());
}

void FillRect(ScriptBitmap& b, QRect r, std::uint32_t argb)
{
    // QRect's bottom() is top + height - 1, so the inclusive loop covers exactly the clipped rows.
    r &= QRect(0, 0, b.width(), b.height());
    if (r.isEmpty())
        return;
    const QRgb c = Premultiply(argb, b.transparent());
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill(b.row(y) + r.left(), b.row(y) + r.left() + r.width(), c);
}

void CopyPixels(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, bool mergeAlpha)
{
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return;
    // A transparent picture copied into an opaque one is laid over it; so is every copy
    // asked to merge. An opaque source has nothing to merge.
    bool blend = (source.transparent() && !target.transparent()) || mergeAlpha;
    if (!source.transparent())
        blend = false;
    // A copy of a picture onto itself at the same place that does not blend would write back the
    // pixels already there.
    if (&source == &target && !blend && from.topLeft() == dest)
        return;
    const Reader in(source, target);
    const bool opaque = !target.transparent();
    for (int y = 0; y < from.height(); ++y) {
        QRgb* out = target.row(dest.y() + y) + dest.x();
        for (int x = 0; x < from.width(); ++x) {
            QRgb c = in.at(from.x() + x, from.y() + y);
            if (blend)
                c = BlendOver(out[x], c);
            // Forced after blending so an opaque target stays opaque whatever the source alpha.
            if (opaque)
                c |= 0xFF000000u;
            out[x] = c;
        }
    }
}

void CopyPixelsWithAlpha(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, const ScriptBitmap& alpha,
                         QPoint alphaPoint, bool mergeAlpha)
{
    // When the alpha picture is the source at the same corner, the mask is the source's own alpha,
    // so a plain copy does the same work.
    if (&source == &alpha && alphaPoint == sourceRect.topLeft()) {
        CopyPixels(target, source, sourceRect, dest, mergeAlpha);
        return;
    }
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return;
    const Reader in(source, target);
    const Reader mask(alpha, target);
    const bool opaque = !target.transparent();
    // Where the source rectangle's corner lands in the alpha picture.
    const QPoint alphaShift = alphaPoint - sourceRect.topLeft();
    for (int y = 0; y < from.height(); ++y) {
        const int sy = from.y() + y;
        QRgb* out = target.row(dest.y() + y) + dest.x();
        for (int x = 0; x < from.width(); ++x) {
            const int sx = from.x() + x;
            const QRgb s = in.at(sx, sy);
            int finalAlpha;
            // An opaque alpha picture counts as full alpha everywhere; with a transparent one,
            // pixels whose mask point lies outside it leave the target as it was.
            if (mask.transparent()) {
                const int ax = sx + alphaShift.x(), ay = sy + alphaShift.y();
                if (!mask.contains(ax, ay))
                    continue;
                const int a = A(mask.at(ax, ay));
                // Product of the two alphas over 256: mask 128 and source 200 give 100.
                finalAlpha = in.transparent() ? (a * A(s)) >> 8 : a;
            } else {
                finalAlpha = in.transparent() ? A(s) : 255;
            }
            // Recolours at the new alpha: the plain colour is premultiplied again with finalAlpha.
            const QRgb c = Premultiply((Unmultiply(s) & 0xFFFFFFu) | (std::uint32_t(finalAlpha) << 24), true);
            // Blends over the target when merging or when the target is opaque; otherwise replaces
            // it.
            QRgb result = (mergeAlpha || opaque) ? BlendOver(out[x], c) : c;
            if (opaque)
                result |= 0xFF000000u;
            out[x] = result;
        }
    }
}

void CopyChannel(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, int sourceChannel, int destChannel)
{
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return;
    // Channel flags to bit positions: 1 red, 2 green, 4 blue, 8 alpha; any other value gives -1.
    const auto shiftOf = [](int channel) {
        switch (channel) {
        case 1: return 16;
        case 2: return 8;
        case 4: return 0;
        case 8: return 24;
        default: return -1;
        }
    };
    const int inShift = shiftOf(sourceChannel), outShift = shiftOf(destChannel);
    const Reader in(source, target);
    for (int y = 0; y < from.height(); ++y) {
        QRgb* out = target.row(dest.y() + y) + dest.x();
        for (int x = 0; x < from.width(); ++x) {
            std::uint32_t c = Unmultiply(out[x]);
            // An unknown source channel copies 0; an unknown destination channel leaves the
            // pixel's values as they were. Alpha written into an opaque target is dropped again by
            // Premultiply.
            const std::uint32_t part = inShift < 0 ? 0 : (Unmultiply(in.at(from.x() + x, from.y() + y)) >> inShift) & 0xFF;
            if (outShift >= 0)
                c = (c & ~(0xFFu << outShift)) | (part << outShift);
            out[x] = Premultiply(c, target.transparent());
        }
    }
}

// 8.8 fixed point: 1.0 becomes 256, 0.5 becomes 128, 200.0 clamps to 32767; offset 12.7 becomes 12
// and -12.7 becomes -12. Non-finite values become 0.
FixedTransform FixedTransform::From(const swf::ColorTransform& cx)
{
    // The player keeps multipliers in 8.8 fixed point and offsets as whole numbers, both cut
    // towards zero.
    const auto fixed = [](double v) { return std::isfinite(v) ? int(std::clamp(v * 256.0, -32768.0, 32767.0)) : 0; };
    const auto whole = [](double v) { return std::isfinite(v) ? int(std::clamp(v, -32768.0, 32767.0)) : 0; };
    FixedTransform f;
    f.mult[0] = fixed(cx.mr);
    f.mult[1] = fixed(cx.mg);
    f.mult[2] = fixed(cx.mb);
    f.mult[3] = fixed(cx.ma);
    f.add[0] = whole(cx.ar);
    f.add[1] = whole(cx.ag);
    f.add[2] = whole(cx.ab);
    f.add[3] = whole(cx.aa);
    return f;
}

bool FixedTransform::identity() const
{
    for (int i = 0; i < 4; ++i)
        if (mult[i] != 256 || add[i] != 0)
            return false;
    return true;
}

// Array slots 0..3 are red, green, blue, alpha. E.g. value 200, multiplier 128, offset 10: 100 +
// 10 = 110, then clamped to 0..255.
std::uint32_t FixedTransform::apply(std::uint32_t argb) const
{
    const auto ch = [&](int i, int c) { return std::clamp(((c * mult[i]) >> 8) + add[i], 0, 255); };
    return Pack(ch(3, int(argb >> 24)), ch(0, int((argb >> 16) & 0xFF)), ch(1, int((argb >> 8) & 0xFF)), ch(2, int(argb & 0xFF)));
}

void ColorTransform(ScriptBitmap& b, QRect r, const FixedTransform& cx)
{
    // The player leaves the picture alone when the only change is an alpha multiplier of one
    // or more.
    if (cx.mult[0] == 256 && cx.mult[1] == 256 && cx.mult[2] == 256 && cx.mult[3] >= 256 && cx.add[0] == 0 && cx.add[1] == 0
        && cx.add[2] == 0 && cx.add[3] == 0)
        return;
    // Works on plain colour values, so each pixel is unmultiplied first and premultiplied again
    // after.
    r &= QRect(0, 0, b.width(), b.height());
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = b.row(y);
        for (int x = r.left(); x <= r.right(); ++x)
            row[x] = Premultiply(cx.apply(Unmultiply(row[x])), b.transparent());
    }
}

void Noise(ScriptBitmap& b, int seed, int low, int high, int channels, bool grayScale)
{
    // Clamps high to at least low, so low 200 and high 100 give every value 200.
    low = std::clamp(low, 0, 255);
    high = std::clamp(high, low, 255);
    // Non-positive seeds become positive: 0 gives 1, -3 gives 4.
    const std::int64_t s = seed <= 0 ? -std::int64_t(seed) + 1 : seed;
    Lehmer rng{std::uint32_t(s)};
    // Alpha gets noise only on a transparent picture with flag 8; otherwise it is 255.
    const bool alpha = b.transparent() && (channels & 8);
    for (int y = 0; y < b.height(); ++y) {
        QRgb* row = b.row(y);
        for (int x = 0; x < b.width(); ++x) {
            int r, g, bl, a;
            if (grayScale) {
                // Grey draws one value for all three colours; each pixel's draws come in a fixed
                // order (red, green, blue, alpha, each only if asked), which fixes the picture a
                // seed gives.
                r = g = bl = rng.inRange(low, high);
                a = alpha ? rng.inRange(low, high) : 255;
            } else {
                r = (channels & 1) ? rng.inRange(low, high) : 0;
                g = (channels & 2) ? rng.inRange(low, high) : 0;
                bl = (channels & 4) ? rng.inRange(low, high) : 0;
                a = alpha ? rng.inRange(low, high) : 255;
            }
            row[x] = Premultiply(Pack(a, r, g, bl), b.transparent());
        }
    }
}

void PerlinNoise(ScriptBitmap& b, double baseX, double baseY, int octaves, int seed, bool stitch, bool fractal, int channels,
                 bool grayScale, const std::vector<QPointF>& offsets)
{
    // Each octave adds half the one before; beyond 32 nothing visible changes. A huge picture
    // gets fewer octaves still, so that one call cannot hold the movie for minutes.
    octaves = std::clamp(octaves, 0, 32);
    // Samples per octave, four channels a pixel: 1000x1000 gives 4,000,000, so at most 25 octaves;
    // 10000x10000 still gets one.
    const std::int64_t perOctave = std::int64_t(b.width()) * b.height() * 4;
    constexpr std::int64_t kMaxNoiseSamples = 100'000'000;
    if (perOctave > 0)
        octaves = int(std::min<std::int64_t>(octaves, std::max<std::int64_t>(1, kMaxNoiseSamples / perOctave)));
    const Turbulence turb(seed);
    // The base is a period in pixels; 0 or non-finite gives frequency 0, so every point samples
    // the lattice origin where the noise is 0.
    const double fx = (baseX == 0.0 || !std::isfinite(baseX)) ? 0.0 : 1.0 / baseX;
    const double fy = (baseY == 0.0 || !std::isfinite(baseY)) ? 0.0 : 1.0 / baseY;
    const double w = b.width(), h = b.height();
    // Fractal noise maps [-1,1] onto 0..255 and turbulence maps [0,1]; noise 0 gives 127 for
    // fractal and 0 for turbulence.
    const auto toByte = [fractal](double n) { return Saturate(fractal ? ((n * 255.0 + 255.0) + 0.5) / 2.0 : n * 255.0 + 0.5); };
    for (int y = 0; y < b.height(); ++y) {
        QRgb* row = b.row(y);
        for (int x = 0; x < b.width(); ++x) {
            double n[4];
            if (grayScale) {
                n[0] = n[1] = n[2] = turb.turbulence(0, x, y, fx, fy, octaves, fractal, stitch, w, h, offsets);
                // Grey alpha takes the second gradient table so it varies apart from the colour.
                n[3] = (channels & 8) ? turb.turbulence(1, x, y, fx, fy, octaves, fractal, stitch, w, h, offsets) : 1.0;
            } else {
                // The player numbers the noise channels by the ones asked for, skipping the rest.
                int next = 0;
                // Unasked colours are set to -1, which becomes 0, and unasked alpha to 1, which
                // becomes 255, in either mode. With red and blue asked, red uses table 0 and blue
                // table 1.
                for (int c = 0; c < 4; ++c) {
                    n[c] = c == 3 ? 1.0 : -1.0;
                    if (channels & (1 << c))
                        n[c] = turb.turbulence(next++, x, y, fx, fy, octaves, fractal, stitch, w, h, offsets);
                }
            }
            const int a = b.transparent() ? toByte(n[3]) : 255;
            row[x] = Premultiply(Pack(a, toByte(n[0]), toByte(n[1]), toByte(n[2])), b.transparent());
        }
    }
}

bool ParseCompare(const QString& op, Compare& out)
{
    // Exact text match only; on no match out is left as it was.
    static const std::pair<const char*, Compare> ops[] = {{"<", Compare::Less},          {"<=", Compare::LessEqual},
                                                          {">", Compare::Greater},       {">=", Compare::GreaterEqual},
                                                          {"==", Compare::Equal},        {"!=", Compare::NotEqual}};
    for (const auto& [text, c] : ops) {
        if (op == QLatin1String(text)) {
            out = c;
            return true;
        }
    }
    return false;
}

int Threshold(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, Compare op, std::uint32_t threshold,
              std::uint32_t color, std::uint32_t mask, bool copySource)
{
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return 0;
    // Compared as whole unsigned ARGB words, so alpha is the most significant part. E.g. mask
    // 0xFF00 with threshold 0x8000 and Less passes pixels whose green is below 0x80.
    const std::uint32_t limit = threshold & mask;
    const auto passes = [&](std::uint32_t v) {
        switch (op) {
        case Compare::Less: return v < limit;
        case Compare::LessEqual: return v <= limit;
        case Compare::Greater: return v > limit;
        case Compare::GreaterEqual: return v >= limit;
        case Compare::Equal: return v == limit;
        case Compare::NotEqual: return v != limit;
        }
        return false;
    };
    const Reader in(source, target);
    const QRgb fill = Premultiply(color, target.transparent());
    int changed = 0;
    for (int y = 0; y < from.height(); ++y) {
        QRgb* out = target.row(dest.y() + y) + dest.x();
        for (int x = 0; x < from.width(); ++x) {
            const QRgb s = in.at(from.x() + x, from.y() + y);
            // Passing pixels take color and are counted; the others are copied from the source
            // when copySource is set and otherwise left as they were.
            if (passes(Unmultiply(s) & mask)) {
                out[x] = fill;
                ++changed;
            } else if (copySource) {
                // s is already premultiplied, so it is stored unchanged apart from forcing alpha
                // on an opaque target.
                out[x] = target.transparent() ? s : (s | 0xFF000000u);
            }
        }
    }
    return changed;
}

int PixelDissolve(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, int seed, int numPixels,
                  std::uint32_t fillArgb)
{
    if (sourceRect.width() <= 0 || sourceRect.height() <= 0)
        return 0;
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return 0;
    // When source and target are the same bitmap, dissolved pixels take the fill colour instead of
    // source pixels.
    const bool fill = &source == &target;
    const Reader in(source, target);
    const QRgb fillColor = Premultiply(fillArgb, target.transparent());
    const auto write = [&](std::uint32_t index) {
        // Row-major index inside the trimmed rectangle: width 10 turns index 23 into (3,2).
        const int x = int(index % std::uint32_t(from.width())), y = int(index / std::uint32_t(from.width()));
        QRgb c = fill ? fillColor : in.at(from.x() + x, from.y() + y);
        if (!target.transparent())
            c |= 0xFF000000u;
        target.row(dest.y() + y)[dest.x() + x] = c;
    };
    const std::uint32_t length = std::uint32_t(from.width()) * std::uint32_t(from.height());
    // Clamped to the number of pixels in the rectangle, so a negative count writes only the first
    // pixel.
    const std::uint32_t count = std::uint32_t(std::clamp<std::int64_t>(numPixels, 0, length));
    // The pixels come in the order of a one-round Feistel permutation over the smallest even
    // number of bits that can index them all; the first pixel is always written.
    write(0);
    // Bits to index length - 1, rounded up to even: length 100 needs 7 bits, made 8, so half is 4
    // and span is 256.
    int bits = 0;
    for (std::uint32_t n = std::max<std::uint32_t>(length, 2) - 1; n > 0; n /= 2)
        ++bits;
    bits += bits % 2;
    const int half = bits / 2;
    const std::uint32_t span = std::uint32_t(1) << bits;
    // XORing the high half with a function of the low half can be undone, so the map is a
    // one-to-one shuffle of 0..span-1.
    const auto permute = [half](std::uint32_t i) {
        const std::uint32_t high = i >> half, low = i & ((1u << half) - 1);
        const std::uint32_t f = (low * low + 1) % (1u << half);
        return ((high ^ f) << half) | low;
    };
    std::uint32_t raw = std::uint32_t(seed % std::int64_t(span));
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t index = 0;
        std::uint32_t guard = 0;
        // Steps past index 0, already written, and past indices outside the rectangle; the guard
        // stops the search after one full cycle. A one-pixel rectangle skips the search and writes
        // index 0 again.
        while ((index == 0 || index >= length) && length != 1) {
            raw = (raw + 1) % span;
            index = permute(raw);
            if (++guard > span + 2)
                break;
        }
        if (index < length)
            write(index);
    }
    // The last position in the sequence, not the count of pixels written.
    return int(raw);
}

// Fills the 4-connected region of pixels whose stored value equals the start pixel exactly.
bool FloodFill(ScriptBitmap& b, int x, int y, std::uint32_t argb)
{
    if (x < 0 || y < 0 || x >= b.width() || y >= b.height())
        return false;
    const QRgb expected = At(b, x, y);
    const QRgb replace = Premultiply(argb, b.transparent());
    // Also required for termination: filled pixels would still match the expected value and be
    // found again without end.
    if (expected == replace)
        return false;
    // Span by span, so the work list stays small on any picture.
    std::vector<QPoint> seeds{QPoint(x, y)};
    const int w = b.width(), h = b.height();
    while (!seeds.empty()) {
        const QPoint p = seeds.back();
        seeds.pop_back();
        QRgb* row = b.row(p.y());
        // An earlier span may already have filled this seed.
        if (row[p.x()] != expected)
            continue;
        int left = p.x(), right = p.x();
        while (left > 0 && row[left - 1] == expected)
            --left;
        while (right + 1 < w && row[right + 1] == expected)
            ++right;
        std::fill(row + left, row + right + 1, replace);
        for (int ny : {p.y() - 1, p.y() + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const QRgb* next = b.row(ny);
            // Pushes one seed per run of matching pixels in the next row within left..right; a run
            // that starts before left is seeded at left.
            for (int i = left; i <= right; ++i)
                if (next[i] == expected && (i == left || next[i - 1] != expected))
                    seeds.emplace_back(i, ny);
        }
    }
    return true;
}

void Scroll(ScriptBitmap& b, int dx, int dy)
{
    const int w = b.width(), h = b.height();
    // A shift as large as the picture, or none, leaves it unchanged.
    if ((dx == 0 && dy == 0) || std::abs(std::int64_t(dx)) >= w || std::abs(std::int64_t(dy)) >= h)
        return;
    // What scrolls in keeps the pixels that were there.
    CopyPixels(b, b, QRect(0, 0, w, h), QPoint(dx, dy), false);
}

void Merge(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, const int mult[4])
{
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return;
    int m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = std::clamp(mult[i], 0, 256);
    const Reader in(source, target);
    // Source 200 and target 100 at weight 128 give (25600 + 12800) / 256 = 150.
    const auto mix = [](int s, int d, int k) { return (s * k + d * (256 - k)) / 256; };
    for (int y = 0; y < from.height(); ++y) {
        QRgb* out = target.row(dest.y() + y) + dest.x();
        for (int x = 0; x < from.width(); ++x) {
            const QRgb s = Unmultiply(in.at(from.x() + x, from.y() + y)), d = Unmultiply(out[x]);
            out[x] = Premultiply(Pack(mix(A(s), A(d), m[3]), mix(R(s), R(d), m[0]), mix(G(s), G(d), m[1]), mix(B(s), B(d), m[2])),
                                 target.transparent());
        }
    }
}

void PaletteMap(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest,
                const std::array<std::array<std::uint32_t, 256>, 4>& tables)
{
    const QRect from = ClipCopy(source.image().size(), target.image().size(), sourceRect, dest);
    if (from.isEmpty())
        return;
    const Reader in(source, target);
    for (int y = 0; y < from.height(); ++y) {
        QRgb* out = target.row(dest.y() + y) + dest.x();
        for (int x = 0; x < from.width(); ++x) {
            const QRgb s = Unmultiply(in.at(from.x() + x, from.y() + y));
            // The four entries are added as unsigned words, wrapping modulo 2^32, and the sum is
            // taken as a plain ARGB colour.
            const std::uint32_t sum = tables[0][std::size_t(R(s))] + tables[1][std::size_t(G(s))] + tables[2][std::size_t(B(s))]
                + tables[3][std::size_t(A(s))];
            out[x] = Premultiply(sum, target.transparent());
        }
    }
}

std::shared_ptr<ScriptBitmap> Difference(const std::shared_ptr<player::BitmapMemory>& memory, const ScriptBitmap& a,
                                         const ScriptBitmap& b)
{
    // Different sizes, and pictures with no differing pixel, both give null.
    if (a.width() != b.width() || a.height() != b.height())
        return nullptr;
    QImage out(a.width(), a.height(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return nullptr;
    bool different = false;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = a.row(y);
        const QRgb* rb = b.row(y);
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t pa = Unmultiply(ra[x]), pb = Unmultiply(rb[x]);
            if (pa == pb) {
                o[x] = 0;
            } else if ((pa & 0xFFFFFF) != (pb & 0xFFFFFF)) {
                // Colour differs: the per-channel difference, wrapped to a byte, opaque.
                different = true;
                // E.g. 0xFF102030 against 0xFF203010: red 0x10 - 0x20 wraps to 0xF0.
                o[x] = Pack(255, (R(pa) - R(pb)) & 0xFF, (G(pa) - G(pb)) & 0xFF, (B(pa) - B(pb)) & 0xFF);
            } else {
                // Only alpha differs: its difference as a grey of that alpha.
                different = true;
                const int d = (A(pa) - A(pb)) & 0xFF;
                // Grey with equal alpha and colour is a valid premultiplied pixel.
                o[x] = Pack(d, d, d, d);
            }
        }
    }
    if (!different)
        return nullptr;
    return ScriptBitmap::fromImage(memory, out, true);
}

// The smallest rectangle covering every pixel whose masked plain value equals color (findColor) or
// differs from it (not findColor); none gives an empty rectangle at the origin. color is not
// masked, so bits outside mask stop any pixel matching.
QRect ColorBoundsRect(const ScriptBitmap& b, std::uint32_t mask, std::uint32_t color, bool findColor)
{
    int minX = b.width(), minY = b.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < b.height(); ++y) {
        const QRgb* row = b.row(y);
        for (int x = 0; x < b.width(); ++x) {
            const bool match = (Unmultiply(row[x]) & mask) == color;
            if (match == findColor) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return QRect(0, 0, 0, 0);
    return QRect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

bool HitPoint(const ScriptBitmap& b, int alphaThreshold, QPoint p)
{
    if (p.x() < 0 || p.y() < 0 || p.x() >= b.width() || p.y() >= b.height())
        return false;
    // Alpha is the same stored or plain, so it is compared directly; threshold 0 makes every point
    // inside the picture hit.
    return A(b.row(p.y())[p.x()]) >= alphaThreshold;
}

bool HitRect(const ScriptBitmap& b, int alphaThreshold, QRect r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return false;
    r &= QRect(0, 0, b.width(), b.height());
    // The isEmpty test covers a rectangle clipped away entirely.
    for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (A(b.row(y)[x]) >= alphaThreshold)
                return true;
    return false;
}

bool HitBitmap(const ScriptBitmap& a, QPoint aAt, int aThreshold, const ScriptBitmap& b, QPoint bAt, int bThreshold)
{
    // The overlap of the two pictures placed at their points, in a's pixels.
    const QRect inA = QRect(QPoint(0, 0), a.image().size()) & QRect(bAt - aAt, b.image().size());
    for (int y = inA.top(); y <= inA.bottom() && !inA.isEmpty(); ++y)
        for (int x = inA.left(); x <= inA.right(); ++x) {
            const QPoint pb = QPoint(x, y) + aAt - bAt;
            if (A(a.row(y)[x]) >= aThreshold && A(b.row(pb.y())[pb.x()]) >= bThreshold)
                return true;
        }
    return false;
}

}  // namespace flash::avm1::pixels
