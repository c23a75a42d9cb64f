#pragma once

#include <QString>

#include <cstdint>

// The six persisted settings, in the order they are loaded and saved: per-user profile
// "Orbelin"/"Tessaly", group "Settings".
struct StoredSettings {
    QString lastPath;             // "LastPath": the folder the file browser opens at
    int profile = 0;              // "Profile": never negative once loaded
    QString output;               // "Output": the output folder
    std::uint32_t quality = 80;   // "Quality"
    std::uint32_t framesPerSecond = 15;              // "FramePerSec"
    std::uint32_t compressorFourcc = 0x44495658;     // "CompressorFOURCC", stored as decimal text
};

// Loads the settings; an absent or unreadable value takes its default. `documents` is the
// user's documents folder (no trailing '/'), the root of the two folder defaults.
StoredSettings LoadStoredSettings(const QString& documents);
void SaveStoredSettings(const StoredSettings& settings);

// The FOURCC text as stored: base-10 digits; text that does not begin with a digit gives 0.
std::uint32_t ParseFourccText(const QString& text);
