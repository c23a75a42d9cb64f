#pragma once

#include <QString>

namespace platform {

// The desktop clipboard's text, usable from any thread: reads come from a copy the GUI thread
// keeps up to date, writes are handed to the GUI thread. Without a GUI application both are
// no-ops (an empty text).
QString ClipboardText();
void SetClipboardText(const QString& text);

}  // namespace platform
