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
