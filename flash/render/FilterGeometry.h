#pragma once

#include "flash/swf/Records.h"

#include <QRectF>

namespace flash::render {

// The reference player blurs with a box of a whole, odd number of pixels no wider than the
// blur less one: a 2-pixel blur leaves the picture sharp, a 4-pixel one averages 3 pixels.
double BoxWidth(double devicePixels);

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
