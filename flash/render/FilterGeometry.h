#pragma once

#include "flash/swf/Records.h"

#include <QRectF>

namespace flash::render {

// The width of each box pass of a blur of `blur` stage pixels drawn at `scale` device pixels per
// stage pixel: the blur itself, scaled, its fraction weighting the two outermost pixels (a
// 2-pixel blur mixes a pixel with half of each neighbour). A blur of one stage pixel or less
// does nothing at any scale.
double BoxWidth(double blur, double scale);

// Whether the filter changes anything at all (a blur of 1 pixel or less, say, does not).
bool FilterDrawsAnything(const swf::Filter& f, double scale);

// The picture a filter makes from a picture covering `in` (device pixels), at `scale` device
// pixels per stage pixel: the player grows it by a share of the blur that depends on the
// passes (less than the blur's full spread for several passes; what falls outside is cut), and
// by the offset of shadows and bevels.
QRectF FilterOutputRect(const QRectF& in, const swf::Filter& f, double scale);

// How far the filter moves anything, in device pixels, at most: content this far outside the
// visible part of a picture can still change it.
double FilterSpread(const swf::Filter& f, double scale);

}  // namespace flash::render
