#pragma once

#include "flash/swf/Records.h"

namespace flash::swf {

// DefineMorphShape and DefineMorphShape2: paired start and end styles, and two edge lists
// that correspond record by record.
struct MorphShape {
    std::vector<FillStyle> startFills, endFills;
    std::vector<LineStyle> startLines, endLines;
    Shape start, end;  // start.styleSets[0] holds the start styles; end has no styles
};

MorphShape ReadMorphShape(Reader& r, int version);

}  // namespace flash::swf
