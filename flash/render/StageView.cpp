/*
 * Two steps, used in order: first turn the script's scale-mode and alignment texts into a
 * StageLayout, then use that layout to build the transform from stage twips to device pixels. The
 * transform first picks a scale for each mode, then places the stage in the picture with an offset
 * chosen by the alignment.
 */
#include "flash/render/StageView.h"

#include <algorithm>

namespace flash::render {

StageLayout ParseStageLayout(const QString& scaleMode, const QString& align)
{
    StageLayout l;
    const QString m = scaleMode.toLower();
    if (m == QLatin1String("noborder"))
        l.mode = ScaleMode::NoBorder;
    else if (m == QLatin1String("exactfit"))
        l.mode = ScaleMode::ExactFit;
    else if (m == QLatin1String("noscale"))
        l.mode = ScaleMode::NoScale;
    const QString a = align.toUpper();
    const bool left = a.contains(QLatin1Char('L')), right = a.contains(QLatin1Char('R'));
    const bool top = a.contains(QLatin1Char('T')), bottom = a.contains(QLatin1Char('B'));
    // Both letters, or neither, give the centre: "TL" sets alignX and alignY to -1, while "LR"
    // sets left and right together and so centres.
    l.alignX = left == right ? 0 : left ? -1 : 1;
    l.alignY = top == bottom ? 0 : top ? -1 : 1;
    return l;
}

QTransform StageToDevice(const QRectF& stageTwips, QSize size, int factor, const StageLayout& layout)
{
    // A stage narrower than one twip counts as one, so the scales never divide by zero; negative
    // picture sizes count as zero.
    const double w = std::max(1.0, stageTwips.width()), h = std::max(1.0, stageTwips.height());
    const double devW = double(std::max(0, size.width())) * factor, devH = double(std::max(0, size.height())) * factor;
    double sx = devW / w, sy = devH / h;
    switch (layout.mode) {
    case ScaleMode::ShowAll:
        sx = sy = std::min(sx, sy);
        break;
    case ScaleMode::NoBorder:
        sx = sy = std::max(sx, sy);
        break;
    case ScaleMode::ExactFit:
        break;
    case ScaleMode::NoScale:
        sx = sy = factor / 20.0;  // one stage pixel to one picture pixel
        break;
    }
    // The room left over (or the part cut off) goes to the sides alignment does not name.
    const auto place = [](double room, int align) { return align < 0 ? 0.0 : align > 0 ? room : room / 2; };
    // For example, a stage of 8000 x 6000 twips in an 800 x 400 picture at factor 1 under ShowAll
    // scales by 0.0667. That makes it 533 pixels wide, leaving 267, and centring gives ox = 133.
    // Under NoBorder the room is negative, so centring moves the stage left.
    const double ox = place(devW - w * sx, layout.alignX), oy = place(devH - h * sy, layout.alignY);
    // The stage origin is moved to zero before scaling, so the alignment offset that follows is in
    // device pixels.
    return QTransform::fromTranslate(-stageTwips.x(), -stageTwips.y()) * QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(ox, oy);
}

}  // namespace flash::render
