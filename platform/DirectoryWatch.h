#pragma once

#include "platform/SyncEvent.h"

#include <QByteArray>
#include <QString>

#include <unordered_map>

namespace platform {

// Change notifications for a folder and every folder below it (inotify has no subtree watch,
// so each folder gets its own, and new folders are added as they appear). Waitable: fd()
// polls readable when changes are pending; acquire() reads them and says whether any counted.
class DirectoryWatch : public Waitable {
public:
    // The most folders one watch follows; deeper trees are watched only this far.
    static constexpr int kMaxFolders = 20000;

    DirectoryWatch();
    ~DirectoryWatch() override;
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Starts watching `folder` for names appearing, going or moving: folders only when
    // `foldersOnly`, else files too. False when the folder cannot be watched. Quick: the
    // folders below are added by AddSubtree, which may take long on a large drive.
    bool Open(const QString& folder, bool foldersOnly);
    void AddSubtree();

    int fd() const override { return m_fd; }
    // Reads the pending events; true when at least one was a change of the kind watched.
    bool acquire() override;

private:
    void addTree(const QByteArray& folder, int depth);

    int m_fd = -1;
    QByteArray m_root;
    bool m_bFoldersOnly = false;
    std::unordered_map<int, QByteArray> m_folders;  // watch descriptor -> folder
};

}  // namespace platform
