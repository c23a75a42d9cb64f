#pragma once

#include <QIcon>
#include <QString>

namespace platform {

// The process-wide icon cache that stands in for the system image list: one icon per kind of
// item and per file extension, made once by Qt's file icon provider, so that no icon is made
// per item. Call from the user-interface thread.
class FileIcons {
public:
    enum Kind {
        Folder,
        OpenFolder,
        Drive,
        RemovableDrive,
        RemoteDrive,
        OpticalDrive,
        Computer,
        Desktop,
        Documents,
        Network,
        Server,
        Share,
        File,
    };

    static QIcon Get(Kind kind);
    // The icon of a file by its extension (the name is never opened).
    static QIcon ForFile(const QString& name);
    // `icon` with the shared-folder emblem drawn in its lower left corner.
    static QIcon WithSharedOverlay(const QIcon& icon);
};

}  // namespace platform
