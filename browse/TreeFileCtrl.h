#pragma once

#include "browse/TreeFileItem.h"
#include "platform/MountedVolumes.h"
#include "platform/PostedMessage.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <vector>

class CChangeWatch;
class QLabel;

using HTREEITEM = QTreeWidgetItem*;

// One entry of a folder listing, as the display rules look at it.
struct CFindData {
    QString name;  // name with extension
    QString path;  // full path
    bool isDir = false;
    bool hidden = false;  // a dot-file: the hidden attribute
};

// The folder tree: Desktop, the user's Documents, Computer with the mounted volumes as drives,
// their folders (and optionally files), and the network neighbourhood. Children are read when
// a node is first expanded and thrown away when it collapses. Folder watching, rename, delete,
// open, properties and drag and drop are governed by the m_b... switches.
class CTreeFileCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Attribute bits of the hide masks (a dot-file carries FILE_ATTRIBUTE_HIDDEN).
    enum : unsigned { FILE_ATTRIBUTE_HIDDEN = 0x2, FILE_ATTRIBUTE_SYSTEM = 0x4, FILE_ATTRIBUTE_TEMPORARY = 0x100,
                      FILE_ATTRIBUTE_OFFLINE = 0x1000 };
    // Drive hide flags.
    enum : unsigned { HIDE_REMOVABLE = 0x01, HIDE_FIXED = 0x02, HIDE_REMOTE = 0x04, HIDE_CDROM = 0x10,
                      HIDE_RAMDISK = 0x20 };
    static constexpr int kDragTimerMs = 300;
    static constexpr int kAutoExpandTicks = 3;

    explicit CTreeFileCtrl(QWidget* parent = nullptr);
    ~CTreeFileCtrl() override;

    // Paths and items.
    virtual QString ItemToPath(HTREEITEM item) const;
    virtual HTREEITEM PathToItem(const QString& path) const;
    virtual bool IsFile(const QString& path) const;
    bool IsFile(HTREEITEM item) const { return IsFile(ItemToPath(item)); }
    virtual bool IsFolder(const QString& path) const;
    bool IsFolder(HTREEITEM item) const { return IsFolder(ItemToPath(item)); }
    virtual bool IsDrive(const QString& path) const;
    bool IsDrive(HTREEITEM item) const { return IsDrive(ItemToPath(item)); }
    virtual bool IsCompressed(const QString& path) const;
    bool IsCompressed(HTREEITEM item) const { return IsCompressed(ItemToPath(item)); }
    virtual bool IsEncrypted(const QString& path) const;
    bool IsEncrypted(HTREEITEM item) const { return IsEncrypted(ItemToPath(item)); }
    virtual bool IsShared(const QString& path) const;

    // File operations (each only when its switch is on).
    virtual bool Rename(HTREEITEM item);
    virtual bool ShowProperties(HTREEITEM item);
    virtual bool Delete(HTREEITEM item);  // Shift held: for good, else to the trash
    virtual bool Open(HTREEITEM item);

    virtual void SetSystemImageList();
    virtual void UpOneLevel() {}
    virtual void Refresh();
    virtual void DisplayPath(const QString& path, HTREEITEM parent, bool redraw = true);
    virtual void DisplayDrives(HTREEITEM parent, bool redraw = true);
    virtual QIcon GetIconIndex(const QString& path) const;
    virtual QIcon GetSelectedIconIndex(const QString& path) const;
    virtual bool HasSubItems(const QString& path) const;
    virtual bool HasChildText(HTREEITEM parent, const QString& text) const;
    virtual HTREEITEM InsertFileItem(HTREEITEM parent, CTreeFileItem* record, bool shared, const QIcon& image,
                                     const QIcon& selectedImage, bool checkChildren);
    virtual HTREEITEM FindChild(HTREEITEM parent, const QString& name) const;
    virtual bool IsRemovableDrive(const QString& path) const;
    virtual bool CanDrag(HTREEITEM item) const;
    virtual HTREEITEM GetDropTarget(HTREEITEM item) const;
    virtual HTREEITEM CopyItem(HTREEITEM item, HTREEITEM newParent, HTREEITEM after);
    virtual HTREEITEM CopyBranch(HTREEITEM item, HTREEITEM newParent, HTREEITEM after);
    virtual bool CanDisplayFile(const CFindData& find) const;
    virtual bool CanDisplayFolder(const CFindData& find) const;
    virtual bool CanDisplayDrive(const QString& path) const;
    virtual bool CanDisplayNetworkItem(const CTreeFileItem&) const { return true; }
    virtual bool IsFixedMedia(const QString& path) const;
    virtual void StartWatch(const QString& path);
    virtual void StopAllWatches();
    virtual void StopWatch(const QString& path);
    virtual bool GetVolumeSerial(const QString& path, unsigned long long* serial) const;
    virtual bool IsMediaPresent(const QString& path) const;
    virtual void OnSelectionChanged(HTREEITEM, const QString&) {}
    virtual void EnumNetwork(HTREEITEM parent);
    virtual QString GetDriveLabel(const QString& path) const;
    virtual void DisplayRootItems();

    // Options; each setter rebuilds the tree.
    void SetShowFiles(bool show);
    void SetShowDesktop(bool show);
    void SetShowNetwork(bool show);
    void SetDriveHideFlags(unsigned mask);
    void SetRootFolder(const QString& folder);
    // bit 0 files, 1 drag and drop, 2 rename, 3 open, 4 properties, 5 delete.
    void SetFlags(unsigned flags);

    QString GetSelectedPath() const { return ItemToPath(currentItem()); }
    HTREEITEM SetSelectedPath(const QString& path, bool expand = false);
    void ExpandItem(HTREEITEM item);
    void DeleteAllItems();

    // The record of an item (null for the invisible root or a foreign item).
    static CTreeFileItem* Record(HTREEITEM item);
    // The drive type of a mount point shown in the tree (DRIVE_NO_ROOT_DIR when it is none).
    platform::DriveType DriveType(const QString& path) const;
    // True while an in-place rename box is open, or a drag is under way.
    bool IsEditing() const;
    bool IsDragging() const { return m_pDragImage != nullptr; }
    // Folders whose subfolder check still waits (large folders are checked in slices).
    int PendingChildChecks() const { return int(m_pendingChecks.size()); }

    QString m_strRootFolder;
    QString m_strMyDocumentsPath;
    bool m_bShowFiles = true;
    HTREEITEM m_hRootItem = nullptr;
    HTREEITEM m_hDragItem = nullptr;
    HTREEITEM m_hDropTarget = nullptr;
    HTREEITEM m_hNetworkItem = nullptr;
    HTREEITEM m_hMyDocumentsItem = nullptr;
    HTREEITEM m_hMyComputerItem = nullptr;
    HTREEITEM m_hRootFolderItem = nullptr;
    bool m_bShowMyComputer = true;
    bool m_bShowDesktop = true;
    bool m_bShowMyDocuments = true;
    std::unique_ptr<QLabel> m_pDragImage;
    int m_nTimerId = 0;
    int m_nTimerTicks = 0;
    bool m_bAllowDragDrop = false;
    bool m_bAllowRename = false;
    bool m_bAllowOpen = true;
    bool m_bAllowProperties = true;
    bool m_bAllowDelete = false;
    unsigned m_nDriveHideFlags = 0;
    unsigned m_dwFileHideAttributes = 0x1106;
    unsigned m_dwFolderHideAttributes = 0x1106;
    QString m_strFileMask = QStringLiteral("*.*");
    QColor m_crCompressed = QColor(0, 0, 255);
    bool m_bColourCompressed = true;
    QColor m_crEncrypted = QColor(255, 0, 0);
    bool m_bColourEncrypted = true;
    std::vector<std::unique_ptr<CChangeWatch>> m_watches;
    std::atomic<bool> m_bMonitorChanges{false};
    bool m_bShowNetwork = true;
    bool m_bShowSharedOverlay = true;
    int m_nExtensionMode = 2;  // 0 without extension, 1 as they are, 2 as the desktop shows them
    bool m_bShowDriveLabels = true;
    bool m_bShowRootFolderItem = false;

signals:
    // The selection moved (the owner's selection-changed notification).
    void selectionChanged(QTreeWidgetItem* item);

protected:
    // Asked before a delete; the desktop shows a question box. Tests answer themselves.
    virtual bool ConfirmDelete(const QString& path, bool permanent);
    // A failed operation; the desktop shows a message box.
    virtual void ReportError(const QString& text);

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    friend class CTreeFileDelegate;
    friend class CTreeItem;

    void onItemExpanded(QTreeWidgetItem* item);
    void onItemCollapsed(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void onWatchChange(int index);
    bool canEditLabel(HTREEITEM item) const;
    void endLabelEdit(HTREEITEM item, const QString& text);
    bool deleteItem(HTREEITEM item, bool permanent);
    bool beginDrag(HTREEITEM item, const QPoint& pos);
    void dragMoveTo(const QPoint& pos);
    void endDrag(bool cancelled, Qt::KeyboardModifiers modifiers);
    void setDropHighlight(HTREEITEM item);
    bool isSpecial(HTREEITEM item) const;
    QString itemText(CTreeFileItem* record) const;
    HTREEITEM walkFrom(HTREEITEM start, const QString& rest, bool select, bool expand, bool* failed) const;
    HTREEITEM driveFor(HTREEITEM parent, const QString& path, QString* rest) const;
    HTREEITEM serverContainer(HTREEITEM from) const;
    void expandWithFill(HTREEITEM item);
    void setChildIndicator(HTREEITEM item, bool children);
    void runChildChecks();
    void forgetPending(QTreeWidgetItem* item);
    void removeItem(QTreeWidgetItem* item);

    platform::MessageReceiver m_receiver{this};
    QHash<QString, platform::DriveType> m_driveTypes;
    std::vector<QString> m_sharedFolders;
    QList<QTreeWidgetItem*> m_pendingChecks;
    QSet<QTreeWidgetItem*> m_pendingSet;
    bool m_bCheckScheduled = false;
    QPoint m_pressPos;
    QPointer<QObject> m_pressGuard;
    HTREEITEM m_hPressItem = nullptr;
    QPoint m_dragHotSpot;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
