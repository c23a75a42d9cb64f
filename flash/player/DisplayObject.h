#pragma once

#include "flash/movie/Movie.h"

#include <QImage>
#include <QPainterPath>
#include <map>
#include <memory>

namespace flash::player {

class VideoState;
class EditText;
class ScriptBitmap;
struct TimelineState;

// What a script engine hangs on a display object (its script-side object).
struct ScriptObject {
    virtual ~ScriptObject() = default;
};

// Shapes drawn by script (the drawing API), kept as finished geometry.
struct Drawing {
    geom::ShapeGeometry geometry;
    // The pen: where it is and which layers its fill and line are adding to.
    QPointF at, fillStart;
    int fillLayer = -1, strokeLayer = -1;
};

// One placed character on a timeline (or the stage's root movie).
struct DisplayObject : std::enable_shared_from_this<DisplayObject> {
    DisplayObject();
    ~DisplayObject();
    int depth = 0;  // timeline depths are positive; depths taken by script may be any int
    const movie::Character* character = nullptr;
    swf::Matrix matrix;
    swf::ColorTransform colorTransform;
    std::uint16_t ratio = 0;
    std::uint16_t clipDepth = 0;
    std::uint8_t blendMode = 0;
    std::vector<swf::Filter> filters;
    QByteArray name;
    bool visible = true;
    std::unique_ptr<TimelineState> sprite;  // sprites, buttons (their current state) and the root
    std::unique_ptr<VideoState> video;      // videos only
    std::unique_ptr<EditText> editText;     // text fields only

    TimelineState* parent = nullptr;  // the timeline that holds it; null for the root
    std::uint64_t serial = 0;         // creation order
    int bornFrame = -1;               // the player's frame count when it was created
    bool scriptMoved = false;         // script changed its transform: the timeline leaves it alone
    bool scriptCreated = false;       // attached or duplicated by script: timeline rebuilds keep it
    bool removed = false;             // off the display list; script handles resolve elsewhere
    std::vector<swf::ClipAction> clipActions;
    std::shared_ptr<ScriptObject> script;  // created by the script engine on first use
    std::unique_ptr<Drawing> drawing;      // drawing API content, under the children
    std::shared_ptr<const QImage> image;   // a picture loaded into the clip, at its pixel size, under the children
    int buttonState = -1;                  // buttons: 0 up, 1 over, 2 down
    std::weak_ptr<DisplayObject> mask;     // setMask: the clip whose shapes this one shows through
    int maskUsers = 0;                     // how many clips use this one as their mask: it is not drawn
    bool enabled = true;
    // Script-set scale and rotation, kept so that reading them back gives what was set.
    bool hasScriptTransform = false;
    double xScale = 1, yScale = 1, rotation = 0;
    // attachBitmap: the picture this object shows (drawn as it is at drawing time).
    std::shared_ptr<ScriptBitmap> bitmap;
    bool bitmapSmoothing = false;
    // Display options set by PlaceObject3 or by script.
    bool cacheAsBitmap = false;
    bool hasOpaqueBackground = false;
    swf::Rgba opaqueBackground;
    bool hasScrollRect = false;
    QRectF scrollRect;  // pixels of the object's own space
    QRectF scale9Grid;  // set by script, in twips; overrides the symbol's grid when not empty

    DisplayObject* parentObject() const;
    bool isSprite() const { return sprite != nullptr && character && character->kind == movie::CharKind::Sprite; }
};

// The running state of a timeline: the main movie's or a sprite instance's.
struct TimelineState {
    const movie::Timeline* timeline = nullptr;
    std::shared_ptr<const movie::Movie> library;  // a movie loaded into the clip; null: the player's own
    DisplayObject* owner = nullptr;
    int current = -1;  // 0-based frame shown; -1 before the first
    int nesting = 0;   // how deep in the tree this timeline lives
    bool playing = true;
    std::map<int, std::shared_ptr<DisplayObject>> list;  // by depth, drawn in order
    int frameCount() const { return timeline ? int(timeline->frames.size()) : 0; }
};

inline DisplayObject* DisplayObject::parentObject() const { return parent ? parent->owner : nullptr; }

}  // namespace flash::player
