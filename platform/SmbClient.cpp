/*
 * Lists the SMB network through libsmbclient's plain interface, loaded with dlopen on first use.
 * One process-wide Library holds the resolved functions and a mutex. SmbList holds that mutex for
 * its whole open, read and close sequence and turns each directory entry into an SmbEntry with a
 * ready-made URL. LocalSharedFolders instead runs Samba's net tool and reads share paths from its
 * output.
 */
#include "platform/SmbClient.h"

#include "platform/FileSystem.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace platform {
namespace {

// The library's plain (context-free) interface, as its header declares it.
struct smbc_dirent {
    unsigned int smbc_type;
    unsigned int dirlen;
    unsigned int commentlen;
    char* comment;
    unsigned int namelen;
    char name[1];
};
using AuthFn = void (*)(const char*, const char*, char*, int, char*, int, char*, int);
using InitFn = int (*)(AuthFn, int);
using OpenDirFn = int (*)(const char*);
using ReadDirFn = smbc_dirent* (*)(unsigned int);
using CloseDirFn = int (*)(int);

// Anonymous (guest) access only: the program has no passwords to give.
void anonymousAuth(const char*, const char*, char* wg, int wglen, char* un, int unlen, char* pw, int pwlen)
{
    (void)wg;
    (void)wglen;
    // The user name and password come back empty; the workgroup buffer is left as the library
    // passed it.
    if (unlen > 0)
        un[0] = 0;
    if (pwlen > 0)
        pw[0] = 0;
}

struct Library {
    void* handle = nullptr;
    OpenDirFn openDir = nullptr;
    ReadDirFn readDir = nullptr;
    CloseDirFn closeDir = nullptr;
    bool ready = false;
    std::mutex lock;

    Library()
    {
        // The versioned name is tried first, then the unversioned one.
        for (const char* name : {"libsmbclient.so.0", "libsmbclient.so"}) {
            handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
        }
        if (!handle)
            return;
        auto init = reinterpret_cast<InitFn>(dlsym(handle, "smbc_init"));
        openDir = reinterpret_cast<OpenDirFn>(dlsym(handle, "smbc_opendir"));
        readDir = reinterpret_cast<ReadDirFn>(dlsym(handle, "smbc_readdir"));
        closeDir = reinterpret_cast<CloseDirFn>(dlsym(handle, "smbc_closedir"));
        // ready is true only when all four symbols resolved and smbc_init returned 0; otherwise
        // SmbList returns an empty list.
        ready = init && openDir && readDir && closeDir && init(anonymousAuth, 0) == 0;
    }
};

Library& library()
{
    static Library lib;  // never unloaded: the library keeps threads and state of its own
    return lib;
}

}  // namespace

bool SmbAvailable()
{
    return library().ready;
}

std::vector<SmbEntry> SmbList(const QString& url)
{
    std::vector<SmbEntry> out;
    Library& lib = library();
    if (!lib.ready)
        return out;
    // Held until closeDir, so two callers never interleave their calls on the library.
    std::lock_guard guard(lib.lock);
    const QByteArray u = EncodePath(url);
    const int dh = lib.openDir(u.constData());
    if (dh < 0)
        return out;
    QString base = url;
    if (!base.endsWith(u'/'))
        base += u'/';
    while (smbc_dirent* d = lib.readDir(static_cast<unsigned>(dh))) {
        SmbEntry e;
        e.name = DecodePath(QByteArray(d->name));
        e.comment = d->comment ? DecodePath(QByteArray(d->comment)) : QString();
        switch (d->smbc_type) {
        // Workgroups and servers get URLs built from their own name rather than from the listed
        // URL.
        case 1: e.kind = SmbEntry::Workgroup; e.url = QStringLiteral("smb://") + e.name; break;
        case 2: e.kind = SmbEntry::Server; e.url = QStringLiteral("smb://") + e.name; break;
        case 3: e.kind = SmbEntry::FileShare; e.url = base + e.name; break;
        case 4: e.kind = SmbEntry::PrinterShare; e.url = base + e.name; break;
        default: continue;  // IPC and comms shares, plain files and folders
        }
        // Names ending in '$' are skipped only for file shares.
        if (e.name.endsWith(u'$') && e.kind == SmbEntry::FileShare)
            continue;  // administrative shares
        out.push_back(e);
    }
    lib.closeDir(dh);
    return out;
}

std::vector<QString> LocalSharedFolders()
{
    std::vector<QString> out;
    // Without the net tool the list is empty.
    const QString net = QStandardPaths::findExecutable(QStringLiteral("net"));
    if (net.isEmpty())
        return out;
    QProcess p;
    p.start(net, {QStringLiteral("usershare"), QStringLiteral("info")});
    // The tool gets 2 s. On timeout it is killed, waited for up to 500 ms more, and an empty list
    // is returned.
    if (!p.waitForFinished(2000)) {
        p.kill();
        p.waitForFinished(500);
        return out;
    }
    // Only lines starting with "path=" are kept; the prefix is dropped and surrounding whitespace
    // is trimmed.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("path="))
            out.push_back(DecodePath(line.mid(5).trimmed()));
    return out;
}

}  // namespace platform
