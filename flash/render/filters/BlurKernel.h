#pragma once

#include <QtGlobal>

// The box blur shared by the filters, over any interleaved 8-bit plane: bytesPerPixel channels,
// each blurred on its own (premultiplied ARGB: 4; an alpha plane: 1).
namespace flash::filters::detail {

void BlurPlane(uchar* bits, int width, int height, qsizetype bytesPerLine, int bytesPerPixel,
    double blurX, double blurY, int passes);

}  // namespace flash::filters::detail
