#pragma once

#include <QString>

#include <vector>

namespace platform {

// The network neighbourhood through libsmbclient, loaded at run time. Without the library (or
// without a network) every list is empty and nothing is reported.
struct SmbEntry {
    enum Kind : int { Workgroup = 1, Server = 2, FileShare = 3, PrinterShare = 4, Other = 0 };
    Kind kind = Other;
    QString name;     // workgroup, server or share name
    QString comment;
    QString url;      // smb://workgroup, smb://server, smb://server/share
};

// True when libsmbclient could be loaded.
bool SmbAvailable();

// Lists one container: "smb://" gives workgroups, "smb://WORKGROUP" its servers,
// "smb://server" its shares. May block for as long as the network takes: call it off the
// user-interface thread. Calls are serialised (the library's plain interface is not reentrant).
std::vector<SmbEntry> SmbList(const QString& url);

// Local shares of this computer ("net usershare info"): their folder paths.
std::vector<QString> LocalSharedFolders();

}  // namespace platform
