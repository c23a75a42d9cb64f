#pragma once

#include <QString>

#include <memory>

// A network resource as the enumeration returned it (the neighbourhood's workgroups, servers
// and shares); copied deeply with the record that holds it.
struct CNetResource {
    enum : int { RESOURCEDISPLAYTYPE_GENERIC = 0, RESOURCEDISPLAYTYPE_DOMAIN = 1, RESOURCEDISPLAYTYPE_SERVER = 2,
                 RESOURCEDISPLAYTYPE_SHARE = 3 };
    int scope = 0;
    int type = 0;
    int displayType = RESOURCEDISPLAYTYPE_GENERIC;
    int usage = 0;
    QString localName;
    QString remoteName;  // smb://workgroup, smb://server or smb://server/share
    QString comment;
    QString provider;
};

// What every item of the folder tree carries.
class CTreeFileItem {
public:
    CTreeFileItem() = default;
    CTreeFileItem(const CTreeFileItem& other);
    CTreeFileItem& operator=(const CTreeFileItem& other);
    ~CTreeFileItem();

    QString m_strPath;  // file-system path, mount point of a drive, URL of a network item; empty for special nodes
    QString m_strName;  // what the item is matched and sorted by (name with extension, mount point, network name)
    std::unique_ptr<CNetResource> m_pNetResource;
    bool m_bDesktop = false;
    bool m_bNetwork = false;
    bool m_bMyDocuments = false;
    bool m_bExtensionHidden = false;
    bool m_bFile = false;

    // Colour state, read on first paint: -1 not read yet, else the IsCompressed/IsEncrypted answer.
    int m_nCompressed = -1;
    int m_nEncrypted = -1;
};
