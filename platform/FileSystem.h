#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>

// File names on Linux are bytes, not text. Paths travel through the program as QStrings that
// keep every byte: valid UTF-8 decodes as usual and each byte that is not part of valid UTF-8
// becomes a lone surrogate U+DC80..U+DCFF, which EncodePath turns back into the same byte.
// Every file-system call below takes such a path, so a name that is not UTF-8 still works.
namespace platform {

QString DecodePath(const QByteArray& bytes);
QByteArray EncodePath(const QString& path);

// A name as it can be shown: bytes that were not UTF-8 become U+FFFD and control characters
// (a newline in a file name) their visible pictures (U+2400 + code), so one name is one line.
QString DisplayName(const QString& name);

struct FileStat {
    bool exists = false;
    bool isDir = false;        // following a symbolic link
    bool isLink = false;       // only with followLinks off
    bool compressed = false;   // chattr +c, as statx reports it
    bool encrypted = false;    // chattr +E (fscrypt)
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
    std::int64_t accessed = 0;
    std::int64_t created = 0;   // 0 when the file system keeps no birth time
    unsigned mode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    std::uint64_t device = 0;
};

// Reads a path's attributes; false when it cannot be read.
bool StatPath(const QString& path, FileStat* out, bool followLinks = true);
inline bool PathExists(const QString& path) { FileStat s; return StatPath(path, &s); }
inline bool IsDirectory(const QString& path) { FileStat s; return StatPath(path, &s) && s.isDir; }

// Calls `entry(name, isDir)` for every entry of a folder except "." and "..", in the order the
// file system returns them; `entry` returns false to stop. False when the folder cannot be read.
bool ListDirectory(const QString& folder, const std::function<bool(const QString& name, bool isDir)>& entry);

// Joins a folder and a name with exactly one '/'.
QString JoinPath(const QString& folder, const QString& name);
// The last component of a path ("" for "/").
QString FileNameOf(const QString& path);
// The folder part of a path ("/" for "/x").
QString FolderOf(const QString& path);

// A name the user typed may only name an entry inside its folder.
bool IsValidFileName(const QString& name);

// Renames without ever replacing an existing entry. On failure `error` says why.
bool RenamePath(const QString& from, const QString& to, QString* error);

// Copies (a file, or a symbolic link as a link) or moves `from` into `folder` under its own
// name. Never replaces an existing entry; a move across file systems copies, then removes.
bool CopyIntoFolder(const QString& from, const QString& folder, QString* error);
bool MoveIntoFolder(const QString& from, const QString& folder, QString* error);

// Moves a file or folder to the user's freedesktop trash (the home trash, or the volume's own
// trash folder on another file system) with its .trashinfo record.
bool MoveToTrash(const QString& path, QString* error);
// Removes a file or a whole folder for good (links are removed, never followed).
bool DeletePermanently(const QString& path, QString* error);

// Opens a path with the desktop's default application (xdg-open through Qt), passing the exact
// bytes of the name as a file URL.
bool OpenWithDesktop(const QString& path);
// Replaces the desktop opener (tests); an empty function restores it.
void SetOpenHook(std::function<void(const QString& path)> hook);

// The user's home trash folder ($XDG_DATA_HOME/Trash).
QString HomeTrashFolder();

}  // namespace platform
