/*
 * Copies a folder-tree item member by member, giving the copy a network record of its own instead
 * of sharing the source's.
 */
#include "browse/TreeFileItem.h"

CTreeFileItem::CTreeFileItem(const CTreeFileItem& other)
{
    *this = other;
}

CTreeFileItem& CTreeFileItem::operator=(const CTreeFileItem& other)
{
    if (this == &other)
        return *this;
    m_strPath = other.m_strPath;
    m_strName = other.m_strName;
    m_pNetResource = other.m_pNetResource ? std::make_unique<CNetResource>(*other.m_pNetResource) : nullptr;
    m_bDesktop = other.m_bDesktop;
    m_bNetwork = other.m_bNetwork;
    m_bMyDocuments = other.m_bMyDocuments;
    m_bExtensionHidden = other.m_bExtensionHidden;
    m_bFile = other.m_bFile;
    // The copy's colour state starts unread, so it is read again on its first paint.
    m_nCompressed = -1;
    m_nEncrypted = -1;
    return *this;
}

CTreeFileItem::~CTreeFileItem() = default;
