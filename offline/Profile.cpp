/*
 * Holds the fixed table of output profiles and looks them up by name; the first entry is the
 * default.
 */
#include "offline/Profile.h"

#include <iterator>

namespace offline {

namespace {

// Entries are positional: the trailing flags are sequence, palette and recorderAvi, and any left
// out stay false, so only png, gif and avi set one.
const Profile kProfiles[] = {
    {"mp4", "H.264 and AAC in MP4 (yuv420p, fast start)", "mp4", ".mp4", "libx264", "yuv420p", nullptr, "aac"},
    {"webm", "VP9 and Opus in WebM; VP9 with alpha for --transparent", "webm", ".webm", "libvpx-vp9", "yuv420p", "yuva420p", "libopus"},
    {"lossless", "FFV1 and FLAC in Matroska, every pixel and sample exact", "matroska", ".mkv", "ffv1", "bgr0", "bgra", "flac"},
    {"prores", "ProRes 4444 and PCM in QuickTime MOV, with alpha for --transparent", "mov", ".mov", "prores_ks", "yuv444p10le", "yuva444p10le", "pcm_s16le"},
    {"png", "a folder of PNG pictures (frame-00001.png ...) and sound.wav", "image2", "", "png", "rgb24", "rgba", nullptr, true},
    {"gif", "animated GIF with one palette built from the movie", "gif", ".gif", "gif", "pal8", nullptr, nullptr, false, true},
    {"avi", "the live recorder's AVI: its compressor and PCM sound", "avi", ".avi", nullptr, nullptr, nullptr, "pcm_s16le", false, false, true},
};

}  // namespace

const Profile* FindProfile(const QString& name)
{
    for (const Profile& p : kProfiles) {
        // Names match case-insensitively, so "MP4" finds the first entry; an unknown name gives
        // null.
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const Profile& DefaultProfile()
{
    return kProfiles[0];
}

QStringList ProfileNames()
{
    QStringList names;
    // Names come out in table order, mp4 first.
    for (const Profile& p : kProfiles)
        names << QLatin1String(p.name);
    return names;
}

}  // namespace offline
