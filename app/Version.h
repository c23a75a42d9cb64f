#pragma once

#include <cstdint>

// The program's version as a note in the ELF section ".tessaly_version", written at build from
// the CMake project version, so that the version of any executable file can be read back.
inline constexpr char kTessalyVersionSection[] = ".tessaly_version";
inline constexpr char kTessalyVersionMagic[8] = {'T', 'S', 'L', 'Y', 'V', 'E', 'R', '1'};

struct TessalyVersionNote {
    char magic[8];
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t build;
    std::uint16_t revision;
};

const TessalyVersionNote& TessalyVersionNoteAnchor();
