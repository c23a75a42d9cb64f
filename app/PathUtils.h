#pragma once

#include <QChar>
#include <QString>

// Cleans a path so it can name a folder or file: the characters *?"<>| and every ':' become
// `replacement`, '\' becomes '/', runs of '/' collapse to one, control characters 1-31 become
// `replacement`; with `makeAbsolute`, a relative path is placed under the user's home folder.
void MakeValidPath(QString& path, QChar replacement, bool makeAbsolute);

// Makes sure a folder exists, creating missing parents first. Reports nothing.
void CreateDirectoryChain(const QString& path);

// The version built into an executable: 0 on success, -1 when it has none or cannot be read.
int GetModuleVersion(int& major, int& minor, int& build);
int GetModuleVersion(const QString& modulePath, int& major, int& minor, int& build);

// Folder of the running executable without a trailing '/', or "." when it cannot be read.
QString GetModuleFolder();
