#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <vector>

// The bitmap filters and the blend modes QPainter lacks. Everything works in device pixels on
// premultiplied ARGB images (other formats are converted first). Results keep the input's size:
// the caller adds the margin a filter needs around the object before calling.
namespace flash::filters {

// Flash's blur: a box of blurX by blurY pixels (fractional widths weigh the outermost pixels
// partly), repeated `passes` times. Pixels outside the image count as transparent, so the blur
// spreads into the caller's margin. Passes are limited to 15, as in the player; widths to 4096
// device pixels (the player's limit of 255 is in stage pixels, for the caller to apply).
void BoxBlur(QImage& img, double blurX, double blurY, int passes);

struct DropShadowParams {
    QColor color = QColor(0, 0, 0);
    double blurX = 4, blurY = 4;
    double angleRadians = 0.7853981633974483;  // 45 degrees: the shadow falls down and right
    double distance = 4;
    double strength = 1;  // multiplies the shadow's alpha, clamped to opaque
    int passes = 1;
    bool inner = false;
    bool knockout = false;    // the object cut out of the shadow, the object itself not drawn
    bool hideObject = false;  // the shadow alone
};
QImage DropShadow(const QImage& src, const DropShadowParams& params);

struct GlowParams {
    QColor color = QColor(255, 0, 0);
    double blurX = 6, blurY = 6;
    double strength = 2;
    int passes = 1;
    bool inner = false;
    bool knockout = false;
};
QImage Glow(const QImage& src, const GlowParams& params);

// BevelFilter. The movie's flags map as: onTop = "full" bevel (inside and outside), otherwise
// inner = inside only, else outside only. Mind the record's colour order: files store the
// highlight colour first and the shadow colour second, whatever the format's description says
// (checked against the reference pictures of the bevel_full corpus movie).
struct BevelParams {
    QColor highlightColor = QColor(255, 255, 255);
    QColor shadowColor = QColor(0, 0, 0);
    double blurX = 4, blurY = 4;
    double angleRadians = 0.7853981633974483;  // light from the top left
    double distance = 4;
    double strength = 1;
    int passes = 1;
    bool inner = true;
    bool knockout = false;
    bool onTop = false;
};
QImage Bevel(const QImage& src, const BevelParams& params);

// GradientGlowFilter and GradientBevelFilter: the colour of each pixel comes from a 256-entry
// ramp. A glow looks the ramp up at the (moved, strengthened) blurred alpha; a bevel at the
// middle of the ramp plus half the lit-minus-shadowed difference, so ratios below 128 colour
// the edges turned from the light and ratios above it the edges facing it. onTop asks for a
// full (inside and outside) filter, else inner or outer as `inner` says.
struct GradientFilterParams {
    std::vector<QColor> colors;
    std::vector<int> ratios;
    double blurX = 4, blurY = 4;
    double angleRadians = 0.7853981633974483;
    double distance = 4;
    double strength = 1;
    int passes = 1;
    bool inner = false;
    bool knockout = false;
    bool onTop = false;
};
QImage GradientGlow(const QImage& src, const GradientFilterParams& params);
QImage GradientBevel(const QImage& src, const GradientFilterParams& params);

// ConvolutionFilter: a columns x rows kernel (row-major) over straight RGBA, the sum divided
// by `divisor` (0 counts as 1) plus `bias` (0..255 units). Beyond the picture the edge pixels
// repeat when `clamp`, else `defaultColor` is read. preserveAlpha keeps each pixel's alpha.
struct ConvolutionParams {
    int columns = 0, rows = 0;
    std::vector<float> kernel;
    float divisor = 1, bias = 0;
    bool clamp = true, preserveAlpha = true;
    QColor defaultColor = QColor(0, 0, 0, 0);
};
void Convolve(QImage& img, const ConvolutionParams& params);

// ColorMatrixFilter: a 4 x 5 row-major matrix over straight (unpremultiplied) RGBA, with the
// fifth column an offset in 0..255 units.
void ApplyColorMatrix(QImage& img, const float matrix[20]);

// Blend modes drawn per pixel: `src` placed with its top-left corner at `at` in `dst`.
// Subtract: the background minus the source colour, floored at black.
void BlendSubtract(QImage& dst, const QImage& src, QPoint at);
// Invert: the background inverted where the source covers it; the source's colour is unused.
void BlendInvert(QImage& dst, const QImage& src, QPoint at);

}  // namespace flash::filters
