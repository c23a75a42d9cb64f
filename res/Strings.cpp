#include "res/Strings.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

struct Entry {
    unsigned id;
    const char* text;
};

#define TESSALY_STRING(id, text) {id, QT_TRANSLATE_NOOP("Strings", text)}

// Kept sorted by number.
const Entry kStrings[] = {
    TESSALY_STRING(32786, "The installation is corrupt, please reinstall this program!"),
    TESSALY_STRING(32787, "Cancel Conversion"),
    TESSALY_STRING(32804, "Output Folder:"),
    TESSALY_STRING(32805, "Profile:"),
    TESSALY_STRING(32806, "Video Params"),
    TESSALY_STRING(32807, "Audio Params"),
    TESSALY_STRING(32808, "Codec:"),
    TESSALY_STRING(32809, "Size:"),
    TESSALY_STRING(32810, "Channel:"),
    TESSALY_STRING(32811, "Bitrate:"),
    TESSALY_STRING(32812, "FPS:"),
    TESSALY_STRING(32813, "Sample Rate:"),
    TESSALY_STRING(32821, "Open output folder"),
    TESSALY_STRING(32822, "Browse output folder"),
    TESSALY_STRING(32823, "Please choose the output folder:"),
};

}  // namespace

QString LoadString(unsigned id)
{
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, unsigned v) { return e.id < v; });
    if (it == std::end(kStrings) || it->id != id)
        return {};
    return QCoreApplication::translate("Strings", it->text);
}
