/*
 * Exercises the filter routines on small ARGB32 premultiplied images. BoxBlur is checked against
 * alpha totals and a slow reference convolution; DropShadow, Glow and Bevel through their inner,
 * knockout and hide flags; ApplyColorMatrix on straight colour; the subtract and invert blends;
 * and BoxWidth's conversion from stage blur to device box. Pixels are read as raw stored words, so
 * expected values are premultiplied. Several tests feed NaN, infinite, negative or huge parameters
 * and demand only that the output stays valid premultiplied data, with no channel above alpha.
 */
#include "flash/render/FilterGeometry.h"
#include "flash/render/filters/Filters.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

using namespace flash::filters;

namespace {

// Reads the stored 32-bit word at (x, y) with no format conversion; callers pass images in a
// 32-bit format.
QRgb Raw(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// Blurring only moves coverage around, so this sum should barely change across it.
qint64 TotalAlpha(const QImage& image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(Raw(image, x, y));
    return sum;
}

// In premultiplied data no colour channel may exceed alpha; a pixel that breaks this holds a
// colour that cannot exist.
bool PremultipliedValid(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = Raw(image, x, y);
            const int a = qAlpha(p);
            if (qRed(p) > a || qGreen(p) > a || qBlue(p) > a)
                return false;
        }
    return true;
}

// A transparent canvas with an opaque square of the given colour.
QImage Square(int size, QRect square, QColor color)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The temporary painter ends with the statement, so the square is drawn before the image is
    // returned.
    QPainter(&image).fillRect(square, color);
    return image;
}

}  // namespace

TEST(MediaFilters, BlurSpreadsAPointAndKeepsTotalAlpha)
{
    // A 3 x 3 square centred on (20, 20). Width 6 gives half = 2 and edge weight 0.5, so the box
    // reaches 3 pixels on each side and one pass covers 16 to 24.
    QImage image = Square(41, QRect(19, 19, 3, 3), QColor(200, 100, 0));
    const qint64 before = TotalAlpha(image);
    BoxBlur(image, 6, 6, 1);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(double(TotalAlpha(image)), double(before), before * 0.02);
    EXPECT_TRUE(PremultipliedValid(image));
    // Symmetric about the centre, lower there than the opaque original, reaching 3 px further.
    EXPECT_LT(qAlpha(Raw(image, 20, 20)), 255);
    EXPECT_GT(qAlpha(Raw(image, 20, 20)), 0);
    EXPECT_EQ(Raw(image, 16, 20), Raw(image, 24, 20));
    EXPECT_EQ(Raw(image, 20, 16), Raw(image, 20, 24));
    EXPECT_EQ(Raw(image, 17, 17), Raw(image, 23, 23));
    EXPECT_GT(qAlpha(Raw(image, 16, 20)), 0);
    EXPECT_EQ(qAlpha(Raw(image, 14, 20)), 0);

    // More passes spread further, still keeping the total.
    QImage twice = Square(41, QRect(19, 19, 3, 3), QColor(200, 100, 0));
    BoxBlur(twice, 6, 6, 3);
    // Three passes reach 9 pixels out from the square's edge at 19, down to 10, so pixel 12 is
    // covered.
    EXPECT_GT(qAlpha(Raw(twice, 12, 20)), 0);
    EXPECT_NEAR(double(TotalAlpha(twice)), double(before), before * 0.03);
}

namespace {

// A plain convolution with the same box: whole pixels within (width - 1) / 2 of the centre,
// the fraction shared by the next pixel on each side, everything past the image transparent.
QImage ReferenceBlur(QImage image, double width, int passes)
{
    // Width 4.5 gives half = 1 and edge = 0.75, so the weights 0.75, 1, 1, 1, 0.75 sum to 4.5 and
    // dividing by width keeps the total. Width 2 gives half = 0 and weights 0.5, 1, 0.5.
    const int half = int((width - 1) / 2);
    const double edge = (width - (2 * half + 1)) / 2;
    const int w = image.width(), h = image.height();
    for (int pass = 0; pass < passes; ++pass) {
        for (int axis = 0; axis < 2; ++axis) {
            // Each axis reads from a copy of the previous result, so values written in this pass
            // never feed later sums.
            const QImage in = image;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    double sum[4] = {};
                    for (int k = -half - 1; k <= half + 1; ++k) {
                        const int sx = axis == 0 ? x + k : x, sy = axis == 0 ? y : y + k;
                        // Samples outside the image add nothing while the divisor stays width,
                        // which treats the surroundings as transparent.
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                            continue;
                        const double weight = std::abs(k) <= half ? 1.0 : edge;
                        const QRgb p = Raw(in, sx, sy);
                        sum[0] += weight * qRed(p);
                        sum[1] += weight * qGreen(p);
                        sum[2] += weight * qBlue(p);
                        sum[3] += weight * qAlpha(p);
                    }
                    // Values are rounded to whole channel steps after every axis, before the next
                    // axis reads them.
                    const auto c = [&](int i) { return int(std::lround(sum[i] / width)); };
                    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(c(0), c(1), c(2), c(3));
                }
            }
        }
    }
    return image;
}

}  // namespace

TEST(MediaFilters, BlurMatchesAPlainConvolution)
{
    // Random noise kept valid: each colour is alpha times a random fraction, so it never exceeds
    // alpha.
    QImage noise(23, 17, QImage::Format_ARGB32_Premultiplied);
    std::srand(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            const int a = std::rand() % 256;
            reinterpret_cast<QRgb*>(noise.scanLine(y))[x] = qRgba(a * (std::rand() % 256) / 255,
                a * (std::rand() % 256) / 255, a * (std::rand() % 256) / 255, a);
        }
    // The widths cover the smallest box, fractional edges, and 30, wider than both sides of the 23
    // x 17 image.
    for (double width : {2.0, 3.0, 4.5, 7.25, 30.0}) {
        for (int passes : {1, 2}) {
            QImage fast = noise;
            BoxBlur(fast, width, width, passes);
            const QImage slow = ReferenceBlur(noise, width, passes);
            int worst = 0;
            for (int y = 0; y < noise.height(); ++y)
                for (int x = 0; x < noise.width(); ++x) {
                    const QRgb a = Raw(fast, x, y), b = Raw(slow, x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            // Rounding happens after each pass in both, so they may part by one step per pass.
            EXPECT_LE(worst, passes) << "width " << width << " passes " << passes;
            EXPECT_TRUE(PremultipliedValid(fast));
        }
    }
}

TEST(MediaFilters, BlurAxesAndDegenerateWidths)
{
    QImage horizontal = Square(21, QRect(10, 10, 1, 1), Qt::white);
    // A vertical width of 0 leaves columns alone, so only row 10 gains coverage.
    BoxBlur(horizontal, 5, 0, 1);
    EXPECT_GT(qAlpha(Raw(horizontal, 12, 10)), 0);
    EXPECT_EQ(qAlpha(Raw(horizontal, 10, 9)), 0);
    EXPECT_EQ(qAlpha(Raw(horizontal, 10, 11)), 0);

    const QImage original = Square(21, QRect(8, 8, 4, 4), Qt::blue);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Width 0 or 1, zero passes, and NaN or negative widths must each leave the image unchanged
    // bit for bit.
    const struct {
        double bx, by;
        int passes;
    } noOps[] = {{0, 0, 1}, {1, 1, 3}, {8, 8, 0}, {nan, nan, 2}, {-5, -1, 1}};
    for (const auto& c : noOps) {
        QImage image = original;
        BoxBlur(image, c.bx, c.by, c.passes);
        EXPECT_EQ(image, original) << c.bx << " " << c.by << " " << c.passes;
    }
    // A blur wider than the player's 255 stage pixels, as a zoomed view needs it.
    QImage line(1201, 1, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    for (int i = 0; i < 10; ++i)
        line.setPixel(595 + i, 0, qRgba(255, 255, 255, 255));
    BoxBlur(line, 500, 0, 1);
    EXPECT_GT(qAlpha(Raw(line, 360, 0)), 0);
    EXPECT_EQ(qAlpha(Raw(line, 330, 0)), 0);

    // Huge widths and pass counts are clamped, not obeyed literally.
    QImage image = original;
    // Only the validity of the result is checked here, not its values.
    BoxBlur(image, 1e9, 1e9, 1000);
    EXPECT_TRUE(PremultipliedValid(image));
}

TEST(MediaFilters, DropShadowFallsAlongTheAngle)
{
    // The red square covers 10 to 19. With no blur, distance 6 and angle 0, the shadow covers 16
    // to 25, so on row 15 x = 12 is object only, 18 both, 23 shadow only and 5 neither.
    const QImage src = Square(40, QRect(10, 10, 10, 10), Qt::red);
    DropShadowParams p;
    p.blurX = p.blurY = 0;
    p.distance = 6;
    p.angleRadians = 0;  // to the right
    const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0), none = 0;
    const struct {
        const char* name;
        bool inner, knockout, hide;
        QRgb left, middle, shadowOnly, outside;  // x = 12, 18, 23, 5 on row 15
    } cases[] = {
        {"outer", false, false, false, red, red, black, none},
        {"knockout", false, true, false, none, none, black, none},
        {"hide object", false, false, true, none, black, black, none},
        {"inner", true, false, false, black, red, none, none},
        {"inner knockout", true, true, false, black, none, none, none},
    };
    for (const auto& c : cases) {
        p.inner = c.inner;
        p.knockout = c.knockout;
        p.hideObject = c.hide;
        // p is reused across cases; only the three flags change between them.
        const QImage out = DropShadow(src, p);
        ASSERT_EQ(out.size(), src.size());
        EXPECT_EQ(Raw(out, 12, 15), c.left) << c.name;
        EXPECT_EQ(Raw(out, 18, 15), c.middle) << c.name;
        EXPECT_EQ(Raw(out, 23, 15), c.shadowOnly) << c.name;
        EXPECT_EQ(Raw(out, 5, 15), c.outside) << c.name;
    }

    // 90 degrees points down; the colour's alpha carries into the shadow.
    p = DropShadowParams{};
    p.blurX = p.blurY = 0;
    p.distance = 6;
    // pi / 2 moves the shadow down to rows 16 to 25. Blue at alpha 128 is stored premultiplied as
    // (0, 0, 128, 128) where only the shadow lies.
    p.angleRadians = std::numbers::pi / 2;
    p.color = QColor(0, 0, 255, 128);
    const QImage down = DropShadow(src, p);
    EXPECT_EQ(Raw(down, 15, 23), qRgba(0, 0, 128, 128));
    EXPECT_EQ(Raw(down, 23, 15), 0u);
    EXPECT_EQ(Raw(down, 15, 7), 0u);
}

TEST(MediaFilters, StrengthMultipliesAlphaAndClamps)
{
    const QImage src = Square(40, QRect(10, 10, 10, 10), Qt::black);
    DropShadowParams p;
    p.distance = 0;
    p.blurX = p.blurY = 8;
    // hideObject leaves only the shadow, so (8, 15), two pixels left of the square, holds blurred
    // shadow alpha alone.
    p.hideObject = true;
    p.strength = 1;
    const int weak = qAlpha(Raw(DropShadow(src, p), 8, 15));
    p.strength = 2;
    const int strong = qAlpha(Raw(DropShadow(src, p), 8, 15));
    ASSERT_GT(weak, 10);
    ASSERT_LT(weak, 120);
    // While unsaturated, doubling strength doubles alpha within rounding; the bounds above keep
    // weak low enough for that.
    EXPECT_NEAR(strong, 2 * weak, 2);
    p.strength = 100;
    // Strength 100 saturates to full alpha, and an infinite strength must still give clamped,
    // valid data.
    EXPECT_EQ(qAlpha(Raw(DropShadow(src, p), 8, 15)), 255);
    p.strength = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(PremultipliedValid(DropShadow(src, p)));
}

TEST(MediaFilters, GlowOuterInnerAndKnockout)
{
    // The blue square covers 10 to 29. With blur 6 the glow reaches 3 pixels out, so (8, 20) is in
    // the halo and (2, 20) beyond it.
    const QImage src = Square(40, QRect(10, 10, 20, 20), Qt::blue);
    GlowParams p;
    p.color = Qt::red;
    p.blurX = p.blurY = 6;
    p.strength = 1;

    const QImage outer = Glow(src, p);
    EXPECT_EQ(Raw(outer, 20, 20), qRgb(0, 0, 255));  // the object on top
    const QRgb halo = Raw(outer, 8, 20);
    EXPECT_GT(qAlpha(halo), 0);
    EXPECT_EQ(qBlue(halo), 0);
    EXPECT_EQ(qRed(halo), qAlpha(halo));  // pure red, premultiplied
    EXPECT_EQ(Raw(outer, 2, 20), 0u);

    p.knockout = true;
    const QImage knocked = Glow(src, p);
    EXPECT_EQ(Raw(knocked, 20, 20), 0u);  // the object cut out
    // Knockout removes the object but leaves the halo word for word as before.
    EXPECT_EQ(Raw(knocked, 8, 20), halo);

    p.knockout = false;
    p.inner = true;
    const QImage inner = Glow(src, p);
    EXPECT_EQ(Raw(inner, 20, 20), qRgb(0, 0, 255));  // centre untouched
    EXPECT_GT(qRed(Raw(inner, 10, 20)), 0);          // edge tinted
    EXPECT_EQ(qAlpha(Raw(inner, 10, 20)), 255);
    EXPECT_EQ(Raw(inner, 8, 20), 0u);  // nothing outside

    p.knockout = true;
    // Inner knockout keeps only the glow within the shape: the blue is gone from the edge, the red
    // tint stays.
    const QImage innerKnocked = Glow(src, p);
    EXPECT_EQ(Raw(innerKnocked, 20, 20), 0u);
    EXPECT_EQ(qBlue(Raw(innerKnocked, 10, 20)), 0);
    EXPECT_GT(qRed(Raw(innerKnocked, 10, 20)), 0);
}

TEST(MediaFilters, BevelLightsTheEdgesFacingTheLight)
{
    const QImage src = Square(40, QRect(10, 10, 20, 20), QColor(128, 128, 128));
    // Only blur, distance and strength differ from the defaults, so the inner mode and light
    // direction checked below come from BevelParams' defaults.
    BevelParams p;
    p.blurX = p.blurY = 2;
    p.distance = 2;
    p.strength = 2;
    const QImage inner = Bevel(src, p);
    EXPECT_GT(qRed(Raw(inner, 11, 11)), 200);  // top left: highlight
    EXPECT_LT(qRed(Raw(inner, 28, 28)), 60);   // bottom right: shadow
    EXPECT_EQ(Raw(inner, 20, 20), qRgb(128, 128, 128));
    EXPECT_EQ(Raw(inner, 5, 5), 0u);

    p.inner = false;
    // The outer bevel keeps the object and draws outside the square: a black shadow past the
    // bottom right at (31, 31), a highlight past the top left at (8, 8).
    const QImage outer = Bevel(src, p);
    EXPECT_EQ(Raw(outer, 20, 20), qRgb(128, 128, 128));
    EXPECT_GT(qAlpha(Raw(outer, 31, 31)), 0);  // the shadow outside the bottom right
    EXPECT_EQ(qRed(Raw(outer, 31, 31)), 0);
    EXPECT_GT(qRed(Raw(outer, 8, 8)), 0);  // the highlight outside the top left

    p.onTop = true;
    p.knockout = true;
    // onTop with knockout removes the object yet keeps bevel colour both inside and outside its
    // edge.
    const QImage full = Bevel(src, p);
    EXPECT_EQ(Raw(full, 20, 20), 0u);
    EXPECT_GT(qAlpha(Raw(full, 11, 11)), 0);
    EXPECT_GT(qAlpha(Raw(full, 8, 8)), 0);
}

TEST(MediaFilters, ColorMatrixWorksOnStraightColour)
{
    QImage image(3, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(100, 50, 0, 128));  // straight (200, 100, 0)
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    image.setPixel(2, 0, qRgba(10, 20, 30, 255));

    QImage identity = image;
    // Four rows of 5 floats, one row per output channel R, G, B, A. The fifth column is an offset
    // on the 0 to 255 scale, as the +64 alpha below shows.
    const float id[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    ApplyColorMatrix(identity, id);
    for (int x = 0; x < 3; ++x) {
        EXPECT_NEAR(qRed(Raw(identity, x, 0)), qRed(Raw(image, x, 0)), 1);
        EXPECT_NEAR(qGreen(Raw(identity, x, 0)), qGreen(Raw(image, x, 0)), 1);
        EXPECT_EQ(qAlpha(Raw(identity, x, 0)), qAlpha(Raw(image, x, 0)));
    }

    // Swap red and blue, and raise every alpha by 64.
    QImage swapped = image;
    const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 64};
    ApplyColorMatrix(swapped, swap);
    // Unpremultiplied, 50 at alpha 128 is 100, and 100 is 199.2, kept as 199. Swapped and given
    // alpha 192, premultiplying yields 100 * 192 / 255 ≈ 75 and 199 * 192 / 255 ≈ 150.
    EXPECT_EQ(Raw(swapped, 0, 0), qRgba(0, 75, 150, 192));  // straight (0, 100, 199) at 192
    EXPECT_EQ(Raw(swapped, 1, 0), qRgba(0, 0, 0, 64));     // transparent black made visible
    EXPECT_EQ(Raw(swapped, 2, 0), qRgba(30, 20, 10, 255));

    // Offsets past the range clamp; junk in the matrix does no harm.
    QImage clamped = image;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Red row: a NaN gain on red plus offset 1000, which must give 255. Green row: offset -1000,
    // clamped to 0. The blue row is all zeros, and the alpha row is the identity.
    const float wild[20] = {nan, 0, 0, 0, 1000, 0, 0, 0, 0, -1000, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    ApplyColorMatrix(clamped, wild);
    EXPECT_EQ(Raw(clamped, 2, 0), qRgba(255, 0, 0, 255));
    EXPECT_TRUE(PremultipliedValid(clamped));
}

TEST(MediaFilters, SubtractAndInvertBlends)
{
    // Subtract takes the source from the background per channel and clamps at 0, so 100 - 150
    // gives 0. Invert makes each covered channel 255 minus the background, so 200 becomes 55. A
    // half-alpha source gives half of each effect: 200 towards 55 stops at 127.5, rounded to 128.
    const struct {
        QRgb dst, src, subtract, invert;
    } cases[] = {
        {qRgb(200, 100, 50), qRgb(50, 150, 25), qRgb(150, 0, 25), qRgb(55, 155, 205)},
        {qRgb(200, 100, 50), 0, qRgb(200, 100, 50), qRgb(200, 100, 50)},  // nothing drawn
        // Half-transparent source: half way between the background and the full effect.
        {qRgb(200, 100, 50), qRgba(25, 75, 12, 128), qRgb(175, 50, 38), qRgb(128, 128, 128)},
        // Transparent background: subtract shows the source as is, invert leaves it empty.
        {0, qRgb(50, 150, 25), qRgb(50, 150, 25), 0},
    };
    for (const auto& c : cases) {
        QImage dst(1, 1, QImage::Format_ARGB32_Premultiplied);
        QImage src(1, 1, QImage::Format_ARGB32_Premultiplied);
        dst.fill(c.dst);
        src.fill(c.src);
        QImage sub = dst, inv = dst;
        BlendSubtract(sub, src, QPoint(0, 0));
        BlendInvert(inv, src, QPoint(0, 0));
        const QRgb s = Raw(sub, 0, 0), i = Raw(inv, 0, 0);
        EXPECT_NEAR(qRed(s), qRed(c.subtract), 1) << std::hex << c.src;
        EXPECT_NEAR(qGreen(s), qGreen(c.subtract), 1) << std::hex << c.src;
        EXPECT_NEAR(qBlue(s), qBlue(c.subtract), 1) << std::hex << c.src;
        EXPECT_EQ(qAlpha(s), qAlpha(c.subtract));
        EXPECT_NEAR(qRed(i), qRed(c.invert), 1) << std::hex << c.src;
        EXPECT_NEAR(qGreen(i), qGreen(c.invert), 1) << std::hex << c.src;
        EXPECT_NEAR(qBlue(i), qBlue(c.invert), 1) << std::hex << c.src;
        EXPECT_EQ(qAlpha(i), qAlpha(c.invert));
    }

    // Placement: only the covered pixels change, and sources hanging over any edge are clipped.
    QImage dst(10, 10, QImage::Format_ARGB32_Premultiplied);
    dst.fill(qRgb(255, 255, 255));
    QImage src(4, 4, QImage::Format_ARGB32_Premultiplied);
    src.fill(qRgb(255, 0, 0));
    // The 4 x 4 source at (8, -2) covers x 8 to 11 and y -2 to 1. After clipping, only x 8 and 9
    // on rows 0 and 1 turn from white to black, while (9, 2) and (7, 0) stay white.
    BlendInvert(dst, src, QPoint(8, -2));
    EXPECT_EQ(Raw(dst, 9, 0), qRgb(0, 0, 0));
    EXPECT_EQ(Raw(dst, 9, 1), qRgb(0, 0, 0));
    EXPECT_EQ(Raw(dst, 9, 2), qRgb(255, 255, 255));
    EXPECT_EQ(Raw(dst, 7, 0), qRgb(255, 255, 255));
    // At (-3, 8) only column 0 of rows 8 and 9 is covered; white minus red leaves cyan.
    BlendSubtract(dst, src, QPoint(-3, 8));
    EXPECT_EQ(Raw(dst, 0, 9), qRgb(0, 255, 255));
    EXPECT_EQ(Raw(dst, 1, 9), qRgb(255, 255, 255));
    // Sources wholly outside the image and a null source carry no checks; these calls only have to
    // return.
    BlendSubtract(dst, src, QPoint(100, 100));
    BlendInvert(dst, src, QPoint(-100, 5));
    BlendInvert(dst, QImage(), QPoint(0, 0));
}

// Blur sizes: the box of each pass is the blur itself in device pixels, its fraction weighting
// the outermost pixels; a blur of one stage pixel or less does nothing even when zoomed. The
// edge profiles are those the reference player draws for an opaque edge (alpha per pixel).
TEST(MediaFilters, BlurSizeFromStagePixelsAndScale)
{
    using flash::render::BoxWidth;
    EXPECT_EQ(BoxWidth(1, 1), 0);
    EXPECT_EQ(BoxWidth(1, 2), 0);  // one stage pixel, zoomed twice: still sharp
    EXPECT_EQ(BoxWidth(2, 1), 2);
    EXPECT_EQ(BoxWidth(2, 2), 4);
    EXPECT_EQ(BoxWidth(2.5, 1), 2.5);
    EXPECT_EQ(BoxWidth(std::numeric_limits<double>::quiet_NaN(), 1), 0);

    // Width 2, one pass: half 0 and edge 0.5, so pixel 19 gets 0.5 * 255 / 2 ≈ 64, pixel 20 gets
    // (255 + 0.5 * 255) / 2 ≈ 191, and pixel 21 gets 255, the first profile. Width 4 reaches 2
    // pixels: pixel 18 gets 0.5 * 255 / 4 ≈ 32.
    const struct {
        double blur;
        int passes;
        int from;  // first pixel of the profile, from the edge's first covered pixel
        std::vector<int> profile;
    } cases[] = {
        {2, 1, -1, {64, 191, 255}},
        {2, 2, -2, {16, 80, 175, 239, 255}},
        {2, 3, -3, {4, 28, 88, 167, 227, 251, 255}},
        {4, 1, -2, {32, 96, 159, 223, 255}},
    };
    for (const auto& c : cases) {
        QImage edge(40, 1, QImage::Format_ARGB32_Premultiplied);
        edge.fill(Qt::transparent);
        // Opaque blue from x = 20 to the end, so the edge's first covered pixel is 20 and
        // everything to its left starts transparent.
        QPainter(&edge).fillRect(QRect(20, 0, 20, 1), Qt::blue);
        const double w = BoxWidth(c.blur, 1);
        BoxBlur(edge, w, 0, c.passes);
        const int first = 20 + c.from;
        // The pixel just before the profile must stay clear, so the blur reaches no further than
        // the profile says.
        EXPECT_EQ(qAlpha(Raw(edge, first - 1, 0)), 0) << "blur " << c.blur << " passes " << c.passes;
        for (std::size_t i = 0; i < c.profile.size(); ++i)
            EXPECT_NEAR(qAlpha(Raw(edge, first + int(i), 0)), c.profile[i], 1)
                << "blur " << c.blur << " passes " << c.passes << " pixel " << first + int(i);
    }
}
