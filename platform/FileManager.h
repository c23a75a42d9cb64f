#pragma once

#include <QString>

#include <functional>

namespace platform {

// Shows `file` selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); when no file manager answers, opens the file's folder instead. Returns at once.
void ShowFileInFileManager(const QString& file);

// Opens a folder in the desktop's file manager (xdg-open).
void OpenFolder(const QString& folder);

// Replaces both with the given handlers (empty ones restore the desktop), so that tests can
// see what would be shown without opening windows.
struct FileManagerHooks {
    std::function<void(const QString&)> showFile;
    std::function<void(const QString&)> openFolder;
};
void SetFileManagerHooks(FileManagerHooks hooks);

}  // namespace platform
