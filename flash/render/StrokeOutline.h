#pragma once
// Strokes whose two ends differ: QPen has one cap style, a line style has a start and an end
// cap and may ask that outlines ending where they began are not joined there.
#include "flash/swf/Records.h"

#include <QPainterPath>

namespace flash::render {

// True when a single QPen cannot draw the style's ends.
bool NeedsOwnEnds(const swf::LineStyle& style);

// The area the stroke covers, in the path's units (twips), to be filled with the stroke's
// brush: the body with flat ends, the start cap at each open outline's first point and the
// end cap at its last. Outlines that end where they began are joined there unless the style
// says noClose. Empty when the path is too large to outline (draw it with a pen instead).
QPainterPath StrokeOutline(const QPainterPath& path, const swf::LineStyle& style, Qt::PenJoinStyle join, double miterLimit);

}  // namespace flash::render
