#pragma once

#include <QRectF>

#include "flash/geom/ShapeGeometry.h"
#include "flash/swf/Actions.h"
#include "flash/swf/MorphRecords.h"
#include "flash/swf/Records.h"
#include "flash/swf/SoundRecords.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace flash::movie {

enum class CharKind { Shape, Morph, Sprite, Bitmap, Video, Font, Text, EditText, Button, Sound, Other };

struct Character {
    explicit Character(CharKind k, std::uint16_t i) : kind(k), id(i) {}
    virtual ~Character() = default;
    CharKind kind;
    std::uint16_t id;
    // DefineScalingGrid (sprites and buttons): the centre slice, in twips; empty when none.
    QRectF scalingGrid;
};

struct ShapeChar : Character {
    explicit ShapeChar(std::uint16_t i) : Character(CharKind::Shape, i) {}
    geom::ShapeGeometry geometry;
};

struct MorphChar : Character {
    explicit MorphChar(std::uint16_t i) : Character(CharKind::Morph, i) {}
    swf::MorphShape morph;
};

// Bitmap bytes are kept as read; the movie decodes the picture when it is first drawn.
struct BitmapChar : Character {
    explicit BitmapChar(std::uint16_t i) : Character(CharKind::Bitmap, i) {}
    int tagCode = 0;
    QByteArray data;   // the tag body after the character id
    QByteArray jpegTables;
    QImage decode() const;  // premultiplied ARGB32, or null
};

struct VideoChar : Character {
    explicit VideoChar(std::uint16_t i) : Character(CharKind::Video, i) {}
    int frameCount = 0, width = 0, height = 0, codec = 0;
    int deblocking = 0;
    bool smoothing = false;
    std::map<int, QByteArray> frames;  // frame number -> encoded frame
};

// Tags a later stage interprets (fonts, texts, buttons, sounds): kept whole.
struct RawChar : Character {
    RawChar(CharKind k, std::uint16_t i, int code, QByteArray body) : Character(k, i), tagCode(code), data(std::move(body)) {}
    int tagCode;
    QByteArray data;  // after the character id
};

// DefineSound, read; the audio layer decodes it on first use.
struct SoundChar : Character {
    explicit SoundChar(std::uint16_t i) : Character(CharKind::Sound, i) {}
    swf::SoundDefinition sound;
};

// StartSound / StartSound2 (the class name resolved through the exported names) and button
// sounds: which sound and how.
struct SoundEvent {
    std::uint16_t soundId = 0;
    swf::SoundInfo info;
};

// One operation of a frame, in tag order.
struct FrameOp {
    enum Kind : std::uint8_t { Place, Remove } kind = Place;
    std::uint16_t depth = 0;
    std::shared_ptr<const swf::PlaceObject> place;  // Place only
};

struct Frame {
    std::vector<FrameOp> ops;
    std::vector<QByteArray> actions;      // DoAction bodies, kept for the script engine
    std::vector<std::size_t> actionAt;    // for each DoAction, how many of `ops` come before it
    std::vector<SoundEvent> soundEvents;  // StartSound/StartSound2, in tag order
    std::vector<QByteArray> streamBlocks; // SoundStreamBlock bodies
    QByteArray label;
};

struct Timeline {
    std::vector<Frame> frames;
    bool hasStream = false;  // a SoundStreamHead/SoundStreamHead2 was read for it
    swf::StreamHead streamHead;
};

// A button: its state records and condition actions, colour transform applied.
struct ButtonChar : RawChar {
    ButtonChar(std::uint16_t i, int code, QByteArray body) : RawChar(CharKind::Button, i, code, std::move(body)) {}
    swf::Button button;
};

struct SpriteChar : Character {
    explicit SpriteChar(std::uint16_t i) : Character(CharKind::Sprite, i) {}
    Timeline timeline;
};

}  // namespace flash::movie
