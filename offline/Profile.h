#pragma once

#include <QString>
#include <QStringList>

namespace offline {

// One way of making the output file: container, encoders and pixel formats, all libavformat /
// libavcodec names.
struct Profile {
    const char* name;
    const char* description;
    const char* format;        // libavformat muxer
    const char* extension;     // with its point; empty for a picture sequence (a folder)
    const char* videoCodec;
    const char* pixelFormat;       // opaque pictures
    const char* alphaPixelFormat;  // with --transparent; null when the profile keeps no alpha
    const char* audioCodec;        // null: no sound track (the picture sequence writes sound.wav)
    bool sequence = false;     // one PNG file per frame in a folder
    bool palette = false;      // a palette built from the whole movie (two passes)
    bool recorderAvi = false;  // the live recorder's compressor, by FOURCC
};

// Null for an unknown name.
const Profile* FindProfile(const QString& name);
const Profile& DefaultProfile();
QStringList ProfileNames();

}  // namespace offline
