#pragma once
// The colour ramp of an SWF gradient as QGradient stops.
#include "flash/swf/Records.h"

#include <QGradient>
#include <array>

namespace flash::render {

// Stops are taken as the reference player takes them, not sorted: a position t is coloured by
// the first stop whose ratio is at least t and the stop before it (none before: its own colour);
// beyond every ratio the last stop's colour shows. Stops that repeat the ratio before them
// move one step along, so each still shows as a thin band. Linear-RGB gradients get intermediate stops blended in linear
// light (QGradient itself blends in sRGB).
QGradientStops GradientRamp(const swf::Gradient& g, const swf::ColorTransform& cx);

// Gradients that blend in linear light use the player's 256-entry table directly, filled
// forwards through the stops in file order and mixed in 8-bit linear light. The player looks
// it up at each pixel's top-left corner, so draw it half a device pixel down and right.
std::array<QRgb, 256> LinearRgbTable(const swf::Gradient& g, const swf::ColorTransform& cx);
// The table as stops: each entry a flat band 1/256 wide.
QGradientStops LinearRgbRamp(const swf::Gradient& g, const swf::ColorTransform& cx, bool linearShape);

}  // namespace flash::render
