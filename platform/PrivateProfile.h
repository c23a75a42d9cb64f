#pragma once

#include <QString>

namespace platform {

// Reads an integer from an INI file the way the desktop's private-profile read does: section
// and key names match without regard to case, the first match counts, the value may start with
// blanks and a sign, and its leading digits are the number (wrapping at 32 bits). A missing file,
// section or key gives `defaultValue`; a value that does not start with digits gives 0.
int GetPrivateProfileInt(const QString& section, const QString& key, int defaultValue, const QString& path);

}  // namespace platform
