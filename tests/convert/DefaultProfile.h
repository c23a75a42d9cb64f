#pragma once

#include "convert/OutputSettings.h"

#include <QString>

// The program's one output profile, as the conversion tests use it.
inline OutputSettings DefaultProfile(const QString& folder = QString())
{
    OutputSettings s;
    s.outputFolder = folder;
    s.videoCodec = "msmpeg4v2";
    s.frameSize = "Original";
    s.videoBitrate = "1000k";
    s.frameRate = "20";
    s.audioCodec = "mp2";
    s.audioChannels = "2";
    s.audioBitrate = "128k";
    s.sampleRate = "48000";
    s.extension = ".avi";
    return s;
}
