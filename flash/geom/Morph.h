#pragma once

#include "flash/swf/MorphRecords.h"

namespace flash::geom {

// The shape a morph shows at ratio t (0 = start, 1 = end): styles and edges interpolated.
swf::Shape InterpolateMorph(const swf::MorphShape& morph, double t);

}  // namespace flash::geom
