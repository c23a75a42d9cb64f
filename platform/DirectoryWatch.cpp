/*
 * Watches a folder, and optionally its whole subtree, with inotify and reports through acquire
 * whether anything relevant changed. Open creates a non-blocking inotify descriptor and watches
 * the root; AddSubtree then walks the tree and adds a watch for each folder. acquire drains the
 * pending events, drops folders whose watch has ended, and watches new subfolders as they appear.
 * m_folders maps watch descriptors to paths so that a new folder's name can be joined to its
 * parent's path.
 */
#include "platform/DirectoryWatch.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {
namespace {

// IN_ONLYDIR makes a watch fail on anything that is not a folder, and IN_DONT_FOLLOW stops it from
// following a symbolic link at the path.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

DirectoryWatch::DirectoryWatch() = default;

DirectoryWatch::~DirectoryWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool DirectoryWatch::Open(const QString& folder, bool foldersOnly)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_bFoldersOnly = foldersOnly;
    QByteArray root = EncodePath(folder);
    // Trailing slashes are trimmed but a lone "/" is kept; for example, "/a/b//" becomes "/a/b".
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const int wd = inotify_add_watch(m_fd, root.constData(), kMask);
    if (wd < 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_folders.clear();
    m_folders[wd] = root;
    m_root = root;
    return true;
}

void DirectoryWatch::AddSubtree()
{
    if (m_fd >= 0)
        addTree(m_root, 0);
}

void DirectoryWatch::addTree(const QByteArray& folder, int depth)
{
    // The walk stops at kMaxFolders watches or below a depth of 64.
    if (int(m_folders.size()) >= kMaxFolders || depth > 64)
        return;
    const int wd = inotify_add_watch(m_fd, folder.constData(), kMask);
    if (wd < 0)
        return;  // no access, or the user's watch limit: the rest stays unwatched
    m_folders[wd] = folder;
    DIR* dir = opendir(folder.constData());
    if (dir == nullptr)
        return;
    while (dirent* d = readdir(dir)) {
        const char* n = d->d_name;
        if (d->d_type != DT_DIR || (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))))
            continue;  // links are never followed, so a loop cannot form
        // Under the root "/", the prefix is dropped so that the joined path does not begin with
        // "//".
        addTree((folder == "/" ? QByteArray() : folder) + "/" + n, depth + 1);
    }
    closedir(dir);
}

bool DirectoryWatch::acquire()
{
    bool changed = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // Once the queue is empty, the non-blocking read fails, which ends the drain.
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // The pointer moves past the header and name before any check, so each continue goes
            // on to the next record.
            p += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            if (e->mask & IN_IGNORED) {
                // inotify sends IN_IGNORED when a watch ends, for example when its folder is
                // deleted, so its path is dropped.
                m_folders.erase(e->wd);
                continue;
            }
            const bool isDir = (e->mask & IN_ISDIR) != 0;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                changed = true;
                continue;
            }
            // When only folders are watched, events about files do not count as a change.
            if (isDir || !m_bFoldersOnly)
                changed = true;
            // A folder that is created or moved in gets watched together with its subtree,
            // starting at depth 1.
            if (isDir && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0) {
                auto it = m_folders.find(e->wd);
                if (it != m_folders.end())
                    addTree((it->second == "/" ? QByteArray() : it->second) + "/" + e->name, 1);
            }
        }
    }
    return changed;
}

}  // namespace platform
