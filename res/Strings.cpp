/*
 * Holds the user-visible texts in a table sorted by resource number and finds them by binary
 * search. A found text is passed through QCoreApplication::translate in the "Strings" context. A
 * startup hook installs the user's language as soon as the application object exists, so later
 * lookups come back translated.
 */
#include "res/Strings.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

struct Entry {
    unsigned id;
    const char* text;
};

// QT_TRANSLATE_NOOP only marks the literal for the translation tools and leaves it unchanged. The
// actual translation happens in LoadString, which must use the same "Strings" context.
#define TESSALY_STRING(id, text) {id, QT_TRANSLATE_NOOP("Strings", text)}

// Kept sorted by number.
const Entry kStrings[] = {
    TESSALY_STRING(101, "&About Tessaly..."),
    TESSALY_STRING(32777, "Checking if a newer version of %s is available..."),
    TESSALY_STRING(32778, "Your version is:           %d.%d.%d"),
    TESSALY_STRING(32779, "A newer version is available. Please go to the following link and download the newer version!"),
    TESSALY_STRING(32780, "Current version is:       %d.%d.%d"),
    TESSALY_STRING(32781, "You are running the latest version."),
    TESSALY_STRING(32782, "Cannot get version info of %s!"),
    TESSALY_STRING(32783, "Check for Updates of %s"),
    TESSALY_STRING(32784, "Open link %s"),
    TESSALY_STRING(32786, "The installation is corrupt, please reinstall this program!"),
    TESSALY_STRING(32787, "Cancel Conversion"),
    TESSALY_STRING(32788, "Information"),
    TESSALY_STRING(32789, "Menu"),
    TESSALY_STRING(32790, "Minimize"),
    TESSALY_STRING(32791, "Maximize"),
    TESSALY_STRING(32792, "Close"),
    TESSALY_STRING(32793, "Restore"),
    TESSALY_STRING(32794, "Select Flash File to be Converted"),
    TESSALY_STRING(32795, "Play Flash File"),
    TESSALY_STRING(32796, "Start Recording"),
    TESSALY_STRING(32797, "Start Recording from the Beginning"),
    TESSALY_STRING(32798, "Options"),
    TESSALY_STRING(32799, "Stop Playing"),
    TESSALY_STRING(32800, "Stop Recording"),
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
    TESSALY_STRING(32814, "Frame: %d"),
    TESSALY_STRING(32815, "FPS:    %.2f"),
    TESSALY_STRING(32816, "Size:    %dx%d"),
    TESSALY_STRING(32819, "Sound recording may fail, please select \"Stereo Mix\" or \"Wave Out Mix\" as recording source!"),
    TESSALY_STRING(32821, "Open output folder"),
    TESSALY_STRING(32822, "Browse output folder"),
    TESSALY_STRING(32823, "Please choose the output folder:"),
};

}  // namespace

QString LoadString(unsigned id)
{
    // lower_bound needs kStrings in ascending id order. An entry out of order can make a present
    // id look absent.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, unsigned v) { return e.id < v; });
    // lower_bound returns the first entry not below id. For 32785, which has no entry, it lands on
    // 32786, so the id comparison fails and an empty string comes back.
    if (it == std::end(kStrings) || it->id != id)
        return {};
    return QCoreApplication::translate("Strings", it->text);
}

#include "res/Resources.h"

namespace {

// Every program that shows texts from the table gets the user's language from its start.
void installUserLanguage()
{
    InstallTranslations();
}

}  // namespace

// Runs installUserLanguage right after the QCoreApplication object is constructed, in any program
// that links this file.
Q_COREAPP_STARTUP_FUNCTION(installUserLanguage)
