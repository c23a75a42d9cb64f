/*
 * Puts the version note in its own section; the anchor gives callers a reference that keeps the
 * note linked in.
 */
#include "app/Version.h"

__attribute__((used, section(".tessaly_version"))) static const TessalyVersionNote kNote = {
    {'T', 'S', 'L', 'Y', 'V', 'E', 'R', '1'}, TESSALY_VERSION_MAJOR, TESSALY_VERSION_MINOR, TESSALY_VERSION_PATCH, 0};

const TessalyVersionNote& TessalyVersionNoteAnchor()
{
    return kNote;
}
