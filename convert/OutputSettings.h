#pragma once

#include <QString>

// How the encoder makes the output file; copied by value from the options page to the player
// panel and on to the conversion job.
struct OutputSettings {
    int profileIndex = 0;  // -1 when the profile list has no selection
    QString outputFolder;
    QString videoCodec;     // -vcodec
    QString frameSize;      // "320x240", or "Original" for the recorded size
    QString frameRate;      // -r
    QString videoBitrate;   // -b, such as "1000k"
    QString audioCodec;     // -acodec
    QString audioBitrate;   // -ab
    QString audioChannels;  // -ac
    QString sampleRate;     // -ar
    QString extension;      // with its leading point, such as ".avi"
    // Record converts the movie offline, frame by frame, instead of recording it live.
    bool frameExact = false;
};
