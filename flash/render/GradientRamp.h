#pragma once
// The colour ramp of an SWF gradient as QGradient stops.
#include "flash/swf/Records.h"

#include <QGradient>

namespace flash::render {

// Stops are taken as the reference player takes them, not sorted: a position t is coloured by
// the first stop whose ratio is at least t and the stop before it (none before: its own colour);
// beyond every ratio the last stop's colour shows. Stops that repeat the ratio before them
// move one step along, so each still shows as a thin band. Linear-RGB gradients get intermediate stops blended in linear
// light (QGradient itself blends in sRGB).
QGradientStops GradientRamp(const swf::Gradient& g, const swf::ColorTransform& cx);

}  // namespace flash::render
