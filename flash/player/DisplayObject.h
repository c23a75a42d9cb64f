#pragma once

#include "flash/movie/Movie.h"

#include <QImage>
#include <map>
#include <memory>

namespace flash::player {

class VideoState;
struct TimelineState;

// One placed character on a timeline.
struct DisplayObject {
    DisplayObject();
    ~DisplayObject();
    std::uint16_t depth = 0;
    const movie::Character* character = nullptr;
    swf::Matrix matrix;
    swf::ColorTransform colorTransform;
    std::uint16_t ratio = 0;
    std::uint16_t clipDepth = 0;
    std::uint8_t blendMode = 0;
    std::vector<swf::Filter> filters;
    QByteArray name;
    bool visible = true;
    std::unique_ptr<TimelineState> sprite;  // sprites only
    std::unique_ptr<VideoState> video;      // videos only
};

// The running state of a timeline: the main movie's or a sprite instance's.
struct TimelineState {
    const movie::Timeline* timeline = nullptr;
    int current = -1;  // 0-based frame shown; -1 before the first
    int nesting = 0;   // how deep in the tree this timeline lives
    std::map<int, std::unique_ptr<DisplayObject>> list;  // by depth, drawn in order
};

}  // namespace flash::player
