// What the ramp and kernel filters make of a picture: gradient glow, gradient bevel, convolution.
#include "flash/render/filters/Filters.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace flash::filters;

namespace {

QImage Canvas(int w, int h, QRect square, QColor color)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter(&img).fillRect(square, color);
    return img;
}

QRgb At(const QImage& img, int x, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]; }

}  // namespace

TEST(FilterLooks, ConvolutionKernelDivisorBiasAndEdges)
{
    // A 4 x 1 picture: grey 100, 100, 100, then white; alpha opaque.
    QImage img(4, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 4; ++x)
        img.setPixel(x, 0, x == 3 ? qRgb(255, 255, 255) : qRgb(100, 100, 100));
    struct Case {
        const char* name;
        std::vector<float> kernel;
        float divisor, bias;
        bool clamp;
        QRgb first, last;
    };
    const std::vector<Case> cases = {
        {"identity", {0, 1, 0}, 1, 0, true, qRgb(100, 100, 100), qRgb(255, 255, 255)},
        {"halved and lifted", {0, 1, 0}, 2, 10, true, qRgb(60, 60, 60), qRgb(138, 138, 138)},
        // Reading the right-hand neighbour: past the edge it repeats, or is the default colour.
        {"edge repeats", {0, 0, 1}, 1, 0, true, qRgb(100, 100, 100), qRgb(255, 255, 255)},
        {"edge default", {0, 0, 1}, 1, 0, false, qRgb(100, 100, 100), qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        QImage out = img;
        ConvolutionParams p;
        p.columns = 3;
        p.rows = 1;
        p.kernel = c.kernel;
        p.divisor = c.divisor;
        p.bias = c.bias;
        p.clamp = c.clamp;
        p.preserveAlpha = true;
        p.defaultColor = QColor(0, 0, 255);
        Convolve(out, p);
        EXPECT_EQ(At(out, 0, 0), c.first) << c.name;
        EXPECT_EQ(At(out, 3, 0), c.last) << c.name << std::hex << " got " << At(out, 3, 0);
    }
}

TEST(FilterLooks, GradientGlowTakesItsColourFromTheRamp)
{
    // A ramp from clear to opaque blue: the glow is blue where the blurred alpha is high.
    GradientFilterParams p;
    p.colors = {QColor(0, 0, 255, 0), QColor(0, 0, 255, 255)};
    p.ratios = {0, 255};
    p.blurX = p.blurY = 5;
    p.distance = 0;
    p.strength = 1;
    const QImage src = Canvas(40, 40, QRect(10, 10, 20, 20), QColor(255, 0, 0));
    const QImage outer = GradientGlow(src, p);
    EXPECT_EQ(At(outer, 20, 20), qRgb(255, 0, 0));     // the object stays on top
    EXPECT_EQ(qAlpha(At(outer, 2, 2)), 0);             // far away: nothing
    const QRgb edge = At(outer, 9, 20);                // just outside: half-covered blue
    EXPECT_GT(qBlue(edge), 60);
    EXPECT_EQ(qRed(edge), 0);
    p.knockout = true;
    const QImage knocked = GradientGlow(src, p);
    EXPECT_EQ(qAlpha(At(knocked, 20, 20)), 0);         // knockout leaves the object out
    EXPECT_GT(qBlue(At(knocked, 9, 20)), 60);
}

TEST(FilterLooks, GradientBevelLightsOneSideAndShadesTheOther)
{
    // Shadow black at the ramp's start, clear in the middle, highlight white at its end.
    GradientFilterParams p;
    p.colors = {QColor(0, 0, 0), QColor(0, 0, 0, 0), QColor(255, 255, 255)};
    p.ratios = {0, 128, 255};
    p.blurX = p.blurY = 3;
    p.distance = 2;
    p.angleRadians = 0;  // light along +x: the edge facing it lies on the left
    p.strength = 2;
    p.inner = true;
    const QImage src = Canvas(40, 40, QRect(10, 10, 20, 20), QColor(128, 128, 128));
    const QImage out = GradientBevel(src, p);
    const QRgb left = At(out, 10, 20), right = At(out, 29, 20), middle = At(out, 20, 20);
    EXPECT_GT(qRed(left), 128) << std::hex << left;
    EXPECT_LT(qRed(right), 128) << std::hex << right;
    EXPECT_EQ(middle, qRgb(128, 128, 128));
}
