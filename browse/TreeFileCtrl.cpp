/*
 * Shows a file-system tree whose nodes are loaded lazily: Refresh rebuilds the top level (a
 * Desktop node with Documents, Computer or the drives, and Network, or else the contents of one
 * root folder), and each expansion reads one folder through DisplayPath. Every node is a CTreeItem
 * that owns its CTreeFileItem record, and destroying the node calls forgetPending so that no
 * stored item pointer or queued subfolder check outlives it. DisplayPath decides within a short
 * time slice whether folders have children and queues the rest for runChildChecks, which runs in
 * slices from the event loop. SetSelectedPath and PathToItem map a path to a node by routing it
 * through a drive, the Documents node or a server's container and then matching one name per
 * level. Change watches, in-place rename, delete, and a hand-made drag with autoscroll and
 * auto-expand all edit the same tree and turn off the monitoring flag while they change the disk.
 */
#include "browse/TreeFileCtrl.h"

#include "browse/ChangeWatch.h"
#include "browse/FilePropertiesDlg.h"
#include "platform/FileIcons.h"
#include "platform/FileSystem.h"
#include "platform/SmbClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <sys/statvfs.h>
#include <thread>

using platform::FileIcons;

// A tree item that owns its record and leaves the pending subfolder checks when it goes.
class CTreeItem : public QTreeWidgetItem {
public:
    // The UserType tag is what Record() checks before casting back, so only items built here are
    // ever treated as carrying a record; the item owns `record` from now on.
    explicit CTreeItem(CTreeFileCtrl* tree, CTreeFileItem* record)
        : QTreeWidgetItem(QTreeWidgetItem::UserType), m_tree(tree), m_record(record)
    {
    }
    // Lets the control drop every pointer it holds to this item and remove it from the check
    // queue; while the control itself is being destroyed, m_tree has been set to null and nothing
    // is called.
    ~CTreeItem() override
    {
        if (m_tree)
            m_tree->forgetPending(this);
    }
    // Null once the control's destructor has begun, so that a dying item never calls back into it.
    CTreeFileCtrl* m_tree;
    // The record lives and dies with the item; copies made by CopyItem get their own record.
    std::unique_ptr<CTreeFileItem> m_record;
};

// Colours of compressed and encrypted items, the drop highlight, and the in-place rename box.
class CTreeFileDelegate : public QStyledItemDelegate {
public:
    // Parented to the tree so the tree deletes it; it reads the tree's drop target, colour
    // settings and rename rules.
    explicit CTreeFileDelegate(CTreeFileCtrl* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    // Paints the drop target as selected, then colours unselected rows: compressed first and, only
    // if that doesn't apply, encrypted. The file-system queries run once per record and are cached
    // in the record.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        HTREEITEM item = m_tree->itemFromIndex(index);
        if (item && item == m_tree->m_hDropTarget)
            option->state |= QStyle::State_Selected;
        // Selected rows keep the selection colours, and a hidden tree costs no file-system
        // queries.
        if (!item || (option->state & QStyle::State_Selected) || !m_tree->isVisible())
            return;
        CTreeFileItem* r = CTreeFileCtrl::Record(item);
        if (!r)
            return;
        // A value below zero means not yet asked; the answer stays cached until a rename resets it
        // to -1.
        if (r->m_nCompressed < 0)
            r->m_nCompressed = m_tree->IsCompressed(item) ? 1 : 0;
        // An item that is both compressed and encrypted shows the compressed colour, and its
        // encryption is not even queried.
        if (m_tree->m_bColourCompressed && r->m_nCompressed == 1) {
            option->palette.setColor(QPalette::Text, m_tree->m_crCompressed);
            return;
        }
        if (r->m_nEncrypted < 0)
            r->m_nEncrypted = m_tree->IsEncrypted(item) ? 1 : 0;
        if (m_tree->m_bColourEncrypted && r->m_nEncrypted == 1)
            option->palette.setColor(QPalette::Text, m_tree->m_crEncrypted);
    }

    // A null editor is the refusal: special nodes, drives and network items never open a rename
    // box.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_tree->canEditLabel(m_tree->itemFromIndex(index)))
            return nullptr;  // the begin-label-edit refusal
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // Nothing is written to the model here; endLabelEdit renames on disk and sets the new text
    // only on success, so a failed rename leaves the old label.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The control never takes the edited text itself: the rename sets it on success.
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            m_tree->endLabelEdit(m_tree->itemFromIndex(index), edit->text());
    }

private:
    CTreeFileCtrl* m_tree;
};

namespace {

// Wait cursor for the lifetime of the object.
struct WaitCursor {
    // The override cursor is restored on every exit path of the scope that holds this, early
    // returns included.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Redraw off for the lifetime of the object (when asked).
struct NoRedraw {
    // Acts only when asked and when updates are still on, so in nested guards the inner one finds
    // them off and does nothing, and only the outermost guard turns them back on.
    NoRedraw(QWidget* w, bool on) : m_w(on && w->updatesEnabled() ? w : nullptr)
    {
        if (m_w)
            m_w->setUpdatesEnabled(false);
    }
    ~NoRedraw()
    {
        if (m_w)
            m_w->setUpdatesEnabled(true);
    }
    QWidget* m_w;
};

// How long one slice of subfolder checks may hold the user-interface thread.
constexpr int kCheckSliceMs = 10;
// A folder with more entries than this shows its items first and checks them afterwards.
constexpr size_t kSyncCheckLimit = 500;

// Keeps a lone "/" as it is: "/mnt/usb//" becomes "/mnt/usb", and "/" stays "/".
QString withoutTrailingSlash(QString p)
{
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// True when `path` is `folder` or lies below it.
bool isAtOrBelow(const QString& path, const QString& folder, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    // The slash after `folder` keeps siblings that share a prefix apart: "/mnt/usb2" is not below
    // "/mnt/usb", but "/mnt/usb/a" is.
    if (folder == QStringLiteral("/"))
        return path.startsWith(u'/');
    return path.compare(folder, cs) == 0 || path.startsWith(folder + u'/', cs);
}

// The part of `path` after `folder` and its slash, e.g. rest("/mnt/usb/a/b", "/mnt/usb") is "a/b";
// callers first make sure `path` is below `folder` and is not `folder` itself.
QString rest(const QString& path, const QString& folder)
{
    if (folder == QStringLiteral("/"))
        return path.mid(1);
    return path.mid(folder.size() + 1);
}

// Empty, "*.*" and "*" accept every name; any other wildcard mask is compiled once and matched
// without regard to case, so "*.SWF" accepts "clip.swf".
bool matchesMask(const QString& name, const QString& mask)
{
    if (mask.isEmpty() || mask == QStringLiteral("*.*") || mask == QStringLiteral("*"))
        return true;
    // One compiled expression per distinct mask, shared by all controls and kept for the life of
    // the program.
    static QHash<QString, QRegularExpression> cache;
    auto it = cache.find(mask);
    if (it == cache.end())
        it = cache.insert(mask, QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                                                   QRegularExpression::CaseInsensitiveOption));
    return it->match(name).hasMatch();
}

// Folders before files, then by name without regard to case (names that differ only in case
// next to each other, in a fixed order).
struct SortKey {
    // The record being sorted; its m_bFile and exact name settle the ties.
    CTreeFileItem* record;
    // The case-folded name, computed once per record instead of in every comparison.
    QString folded;
};

// A strict ordering, as std::sort needs: "Readme" and "readme" fold alike, and the exact compare
// puts "Readme" first because 'R' comes before 'r'.
bool keyLess(const SortKey& a, const SortKey& b)
{
    if (a.record->m_bFile != b.record->m_bFile)
        return !a.record->m_bFile;
    const int c = a.folded.compare(b.folded);
    if (c != 0)
        return c < 0;
    return a.record->m_strName < b.record->m_strName;
}

}  // namespace

// One unlabelled column; edits start from the edit key or a click on the selected item, and Qt's
// own drag is off because dragging is handled in the mouse events.
CTreeFileCtrl::CTreeFileCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setDragEnabled(false);
    setAcceptDrops(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setItemDelegate(new CTreeFileDelegate(this));
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setResizeContentsPrecision(0);  // the rows in view decide the width, not all of them
    header()->setStretchLastSection(false);
    // Until Refresh installs a Desktop node, the invisible root is the top of the tree.
    m_hRootItem = invisibleRootItem();
    // Expanding fills a node's children, collapsing throws them away, and a change of current item
    // may remove a node whose folder has gone.
    connect(this, &QTreeWidget::itemExpanded, this, &CTreeFileCtrl::onItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CTreeFileCtrl::onItemCollapsed);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentItemChanged(current); });
}

// Teardown order matters: watches stop first, signals are blocked so deleting items doesn't reach
// onCurrentItemChanged, and the queues are emptied before any item dies.
CTreeFileCtrl::~CTreeFileCtrl()
{
    *m_alive = false;
    StopAllWatches();
    if (m_nTimerId)
        killTimer(m_nTimerId);
    blockSignals(true);
    m_pendingChecks.clear();
    m_pendingSet.clear();
    // Items go before the records' owner forgets how to leave the pending list.
    QList<QTreeWidgetItem*> all = invisibleRootItem()->takeChildren();
    // Walks the whole branch and nulls m_tree on each of this control's items, so that their
    // destructors skip forgetPending.
    std::function<void(QTreeWidgetItem*)> detach = [&](QTreeWidgetItem* i) {
        if (i->type() == QTreeWidgetItem::UserType)
            static_cast<CTreeItem*>(i)->m_tree = nullptr;
        for (int n = 0; n < i->childCount(); ++n)
            detach(i->child(n));
    };
    for (QTreeWidgetItem* i : all)
        detach(i);
    // Deleting a top-level item also deletes its children.
    qDeleteAll(all);
}

// Null for a null item and for items not built as CTreeItem, such as the invisible root.
CTreeFileItem* CTreeFileCtrl::Record(HTREEITEM item)
{
    if (item == nullptr || item->type() != QTreeWidgetItem::UserType)
        return nullptr;
    return static_cast<CTreeItem*>(item)->m_record.get();
}

// Empty for nodes without a path, such as Desktop, Computer and Network.
QString CTreeFileCtrl::ItemToPath(HTREEITEM item) const
{
    const CTreeFileItem* r = Record(item);
    return r ? r->m_strPath : QString();
}

// A path that cannot be stat'ed counts as no file.
bool CTreeFileCtrl::IsFile(const QString& path) const
{
    platform::FileStat st;
    return platform::StatPath(path, &st) && !st.isDir;
}

bool CTreeFileCtrl::IsFolder(const QString& path) const
{
    return platform::IsDirectory(path);
}

// Looks up the mount-point table filled by Refresh and DisplayDrives; "/media/usb/" and
// "/media/usb" find the same entry, and anything else gives DRIVE_NO_ROOT_DIR.
platform::DriveType CTreeFileCtrl::DriveType(const QString& path) const
{
    auto it = m_driveTypes.find(withoutTrailingSlash(path));
    return it == m_driveTypes.end() ? platform::DRIVE_NO_ROOT_DIR : *it;
}

// Only a mount point itself counts as a drive, not a path below it.
bool CTreeFileCtrl::IsDrive(const QString& path) const
{
    return !path.isEmpty() && m_driveTypes.contains(withoutTrailingSlash(path));
}

// Drives never count as compressed or encrypted; each call stats the path afresh, and the delegate
// caches the answer per record.
bool CTreeFileCtrl::IsCompressed(const QString& path) const
{
    platform::FileStat st;
    return !IsDrive(path) && platform::StatPath(path, &st) && st.compressed;
}

bool CTreeFileCtrl::IsEncrypted(const QString& path) const
{
    platform::FileStat st;
    return !IsDrive(path) && platform::StatPath(path, &st) && st.encrypted;
}

// An exact match against the shared folders, ignoring trailing slashes; a path below a shared
// folder does not count.
bool CTreeFileCtrl::IsShared(const QString& path) const
{
    const QString p = withoutTrailingSlash(path);
    return std::any_of(m_sharedFolders.begin(), m_sharedFolders.end(),
                       [&](const QString& s) { return withoutTrailingSlash(s) == p; });
}

// True only for the mount point of a removable or optical drive.
bool CTreeFileCtrl::IsRemovableDrive(const QString& path) const
{
    const platform::DriveType t = DriveType(path);
    return IsDrive(path) && (t == platform::DRIVE_REMOVABLE || t == platform::DRIVE_CDROM);
}

// With "/" fixed and "/media/usb" removable in the table, "/media/usb/films" picks the longer
// "/media/usb" and gives false.
bool CTreeFileCtrl::IsFixedMedia(const QString& path) const
{
    // The drive of a path is the longest mount point holding it.
    QString best;
    for (auto it = m_driveTypes.begin(); it != m_driveTypes.end(); ++it)
        if (isAtOrBelow(path, it.key()) && it.key().size() > best.size())
            best = it.key();
    // Not in the cached table: the live volume list decides, and a path on no known volume counts
    // as fixed.
    if (best.isEmpty()) {
        for (const platform::MountedVolume& v : platform::MountedVolumes())
            if (isAtOrBelow(path, v.mountPoint) && v.mountPoint.size() >= best.size()) {
                best = v.mountPoint;
                if (v.type == platform::DRIVE_REMOVABLE || v.type == platform::DRIVE_CDROM)
                    return false;
            }
        return true;
    }
    const platform::DriveType t = m_driveTypes.value(best);
    return t != platform::DRIVE_REMOVABLE && t != platform::DRIVE_CDROM;
}

// Anything not a removable drive is taken to have media; a removable one has media when statvfs on
// its mount point succeeds.
bool CTreeFileCtrl::IsMediaPresent(const QString& path) const
{
    if (!IsRemovableDrive(path))
        return true;
    struct statvfs vfs;
    return statvfs(platform::EncodePath(path).constData(), &vfs) == 0;
}

// On failure `serial` is left as it was; on success it is the file system's f_fsid.
bool CTreeFileCtrl::GetVolumeSerial(const QString& path, unsigned long long* serial) const
{
    struct statvfs vfs;
    if (statvfs(platform::EncodePath(path).constData(), &vfs) != 0)
        return false;
    *serial = vfs.f_fsid;
    return true;
}

// Callers set `hidden` for dot names; mapping it to FILE_ATTRIBUTE_HIDDEN lets the hide-attribute
// mask decide, and no file shows while m_bShowFiles is off.
bool CTreeFileCtrl::CanDisplayFile(const CFindData& find) const
{
    const unsigned attrs = find.hidden ? unsigned(FILE_ATTRIBUTE_HIDDEN) : 0u;
    return m_bShowFiles && !find.isDir && (attrs & m_dwFileHideAttributes) == 0;
}

// "." and ".." never show; other folders show unless hidden and masked.
bool CTreeFileCtrl::CanDisplayFolder(const CFindData& find) const
{
    const unsigned attrs = find.hidden ? unsigned(FILE_ATTRIBUTE_HIDDEN) : 0u;
    return find.isDir && find.name != QStringLiteral(".") && find.name != QStringLiteral("..") &&
           (attrs & m_dwFolderHideAttributes) == 0;
}

// Each drive type has its own hide bit; a type without one always shows.
bool CTreeFileCtrl::CanDisplayDrive(const QString& path) const
{
    switch (DriveType(path)) {
    case platform::DRIVE_REMOVABLE: return !(m_nDriveHideFlags & HIDE_REMOVABLE);
    case platform::DRIVE_FIXED: return !(m_nDriveHideFlags & HIDE_FIXED);
    case platform::DRIVE_REMOTE: return !(m_nDriveHideFlags & HIDE_REMOTE);
    case platform::DRIVE_CDROM: return !(m_nDriveHideFlags & HIDE_CDROM);
    case platform::DRIVE_RAMDISK: return !(m_nDriveHideFlags & HIDE_RAMDISK);
    default: return true;
    }
}

QIcon CTreeFileCtrl::GetIconIndex(const QString& path) const
{
    if (IsDrive(path)) {
        switch (DriveType(path)) {
        case platform::DRIVE_REMOVABLE: return FileIcons::Get(FileIcons::RemovableDrive);
        case platform::DRIVE_REMOTE: return FileIcons::Get(FileIcons::RemoteDrive);
        case platform::DRIVE_CDROM: return FileIcons::Get(FileIcons::OpticalDrive);
        default: return FileIcons::Get(FileIcons::Drive);
        }
    }
    if (path.startsWith(QStringLiteral("smb://")))
        return FileIcons::Get(path.count(u'/') > 3 ? FileIcons::Share : FileIcons::Server);
    if (IsFolder(path))
        return FileIcons::Get(FileIcons::Folder);
    return FileIcons::ForFile(platform::FileNameOf(path));
}

// Only ordinary local folders get a distinct open-folder picture; everything else uses the same
// icon for both states.
QIcon CTreeFileCtrl::GetSelectedIconIndex(const QString& path) const
{
    if (!IsDrive(path) && !path.startsWith(QStringLiteral("smb://")) && IsFolder(path))
        return FileIcons::Get(FileIcons::OpenFolder);
    return GetIconIndex(path);
}

// Removable drives answer yes without being read; otherwise the same filters as DisplayPath apply,
// so the expand arrow matches what expansion will show, and an unreadable folder answers no.
bool CTreeFileCtrl::HasSubItems(const QString& path) const
{
    if (IsRemovableDrive(path))
        return true;
    bool found = false;
    platform::ListDirectory(path, [&](const QString& name, bool isDir) {
        CFindData f{name, QString(), isDir, name.startsWith(u'.')};
        if (isDir ? CanDisplayFolder(f) : (CanDisplayFile(f) && matchesMask(name, m_strFileMask)))
            found = true;
        // The callback's result turns false with the first displayable entry.
        return !found;
    });
    return found;
}

// Compares against the shown labels without regard to case; a null parent has no children.
bool CTreeFileCtrl::HasChildText(HTREEITEM parent, const QString& text) const
{
    if (!parent)
        return false;
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HTREEITEM CTreeFileCtrl::FindChild(HTREEITEM parent, const QString& name) const
{
    // Linux names differ by case: an exact match wins over one that differs only in case.
    if (!parent)
        return nullptr;
    // The first child that matches only without regard to case; with children "Movies" and
    // "movies", asking for "MOVIES" gives whichever comes first.
    HTREEITEM loose = nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        const CTreeFileItem* r = Record(parent->child(i));
        if (!r)
            continue;
        if (r->m_strName == name)
            return parent->child(i);
        if (!loose && r->m_strName.compare(name, Qt::CaseInsensitive) == 0)
            loose = parent->child(i);
    }
    return loose;
}

// With a volume name of "STICK", "/media/usb" becomes "STICK (/media/usb)"; without one, the path
// itself is the label.
QString CTreeFileCtrl::GetDriveLabel(const QString& path) const
{
    const QString label = QStorageInfo(platform::DecodePath(platform::EncodePath(path))).name();
    if (label.isEmpty())
        return path;
    return QStringLiteral("%1 (%2)").arg(label, path);
}

// Also records whether the extension was hidden, which endLabelEdit needs to put it back when
// renaming.
QString CTreeFileCtrl::itemText(CTreeFileItem* r) const
{
    if (IsDrive(r->m_strPath) && m_bShowDriveLabels && !r->m_pNetResource)
        return platform::DisplayName(GetDriveLabel(r->m_strPath));
    r->m_bExtensionHidden = false;
    // Extension mode 0 hides the last extension of files: "clip.swf" shows as "clip", while
    // ".bashrc" (dot at position 0) shows whole.
    if (r->m_bFile && m_nExtensionMode == 0) {
        r->m_bExtensionHidden = true;
        const qsizetype dot = r->m_strName.lastIndexOf(u'.');
        return platform::DisplayName(dot > 0 ? r->m_strName.left(dot) : r->m_strName);
    }
    // Linux desktops show names whole: "as the desktop shows them" is the name itself.
    return platform::DisplayName(r->m_strName);
}

// The invisible root and null are left alone; ShowIndicator gives an arrow even to a node with no
// children yet.
void CTreeFileCtrl::setChildIndicator(HTREEITEM item, bool children)
{
    if (item && item != invisibleRootItem())
        item->setChildIndicatorPolicy(children ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicator);
}

// Takes ownership of `record` and appends the node at the end of `parent`, or at the top level for
// null.
HTREEITEM CTreeFileCtrl::InsertFileItem(HTREEITEM parent, CTreeFileItem* record, bool shared, const QIcon& image,
                                        const QIcon& selectedImage, bool checkChildren)
{
    auto* item = new CTreeItem(this, record);
    item->setText(0, itemText(record));
    QIcon icon = image;
    // Two different pictures are merged into one icon with a normal and a selected form at 16 and
    // 32 pixels; equal cache keys mean the same icon, which is used unchanged.
    if (!selectedImage.isNull() && selectedImage.cacheKey() != image.cacheKey()) {
        icon = QIcon();
        for (int s : {16, 32}) {
            icon.addPixmap(image.pixmap(s, s), QIcon::Normal, QIcon::Off);
            icon.addPixmap(selectedImage.pixmap(s, s), QIcon::Selected, QIcon::Off);
        }
    }
    item->setIcon(0, shared ? FileIcons::WithSharedOverlay(icon) : icon);
    // Every node is marked editable; canEditLabel still decides whether an editor opens.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Without a check, the arrow shows unconditionally and the first expansion finds out.
    setChildIndicator(item, checkChildren ? HasSubItems(record->m_strPath) : true);
    (parent ? parent : invisibleRootItem())->addChild(item);
    return item;
}

// Only the icon size is set here; the rebuild reloads every icon.
void CTreeFileCtrl::SetSystemImageList()
{
    setIconSize(QSize(16, 16));
    Refresh();
}

// This setter and the next ones store the option and rebuild the whole tree at once.
void CTreeFileCtrl::SetShowFiles(bool show)
{
    m_bShowFiles = show;
    Refresh();
}

void CTreeFileCtrl::SetShowDesktop(bool show)
{
    m_bShowDesktop = show;
    Refresh();
}

void CTreeFileCtrl::SetShowNetwork(bool show)
{
    m_bShowNetwork = show;
    Refresh();
}

void CTreeFileCtrl::SetDriveHideFlags(unsigned mask)
{
    m_nDriveHideFlags = mask;
    Refresh();
}

// Empty means the whole file system; the trailing slash is removed so that isAtOrBelow and rest
// work on it.
void CTreeFileCtrl::SetRootFolder(const QString& folder)
{
    m_strRootFolder = folder.isEmpty() ? QString() : withoutTrailingSlash(folder);
    Refresh();
}

// Bits: 0x01 files (with a rebuild), 0x02 drag, 0x04 rename, 0x08 open, 0x10 properties, 0x20
// delete; all but the first are only stored and apply on their next use.
void CTreeFileCtrl::SetFlags(unsigned flags)
{
    SetShowFiles(flags & 0x01);
    m_bAllowDragDrop = flags & 0x02;
    m_bAllowRename = flags & 0x04;
    m_bAllowOpen = flags & 0x08;
    m_bAllowProperties = flags & 0x10;
    m_bAllowDelete = flags & 0x20;
}

// The queues are emptied before clear(), so each item dying inside clear() finds nothing queued to
// remove.
void CTreeFileCtrl::DeleteAllItems()
{
    m_pendingChecks.clear();
    m_pendingSet.clear();
    clear();
    m_hRootItem = invisibleRootItem();
    m_hNetworkItem = m_hMyDocumentsItem = m_hMyComputerItem = m_hRootFolderItem = nullptr;
    m_hDragItem = m_hDropTarget = nullptr;
}

// Every item is rebuilt, so the selection is kept as a path string and looked up again afterwards,
// together with whether it was expanded.
void CTreeFileCtrl::Refresh()
{
    WaitCursor wait;
    NoRedraw noRedraw(this, true);
    HTREEITEM selected = currentItem();
    const QString path = ItemToPath(selected);
    const bool wasExpanded = selected && selected->isExpanded();

    // Icons and drive tests read these tables while items are built, so they are reloaded first.
    m_sharedFolders = platform::LocalSharedFolders();
    m_driveTypes.clear();
    for (const platform::MountedVolume& v : platform::MountedVolumes())
        m_driveTypes.insert(v.mountPoint, v.type);

    StopAllWatches();
    DeleteAllItems();
    if (m_strRootFolder.isEmpty()) {
        if (m_bShowDesktop) {
            auto* r = new CTreeFileItem;
            r->m_bDesktop = true;
            r->m_strName = QStringLiteral("Desktop");
            const QIcon icon = FileIcons::Get(FileIcons::Desktop);
            // The Desktop node becomes m_hRootItem, and the root items hang under it.
            m_hRootItem = InsertFileItem(invisibleRootItem(), r, false, icon, icon, false);
        } else {
            m_hRootItem = invisibleRootItem();
        }
        DisplayRootItems();
    } else {
        // m_hRootItem is the invisible root again here, so this shows either the single
        // root-folder node or the folder's contents at the top level; only a root folder on fixed
        // media is watched.
        DisplayPath(m_strRootFolder, m_hRootItem, false);
        if (IsFixedMedia(m_strRootFolder))
            StartWatch(m_strRootFolder);
    }
    // A path that no longer exists selects as deep as its remaining parts allow.
    if (!path.isEmpty())
        SetSelectedPath(path, wasExpanded);
}

// Order: Documents, then Computer or the drives directly, then Network; the Computer and Network
// nodes have no path and get their children on expansion.
void CTreeFileCtrl::DisplayRootItems()
{
    if (m_bShowMyDocuments) {
        auto* r = new CTreeFileItem;
        r->m_bMyDocuments = true;
        r->m_strPath = withoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // A missing Documents folder is created on disk so that the node points at a real folder.
        if (!r->m_strPath.isEmpty())
            QDir().mkpath(r->m_strPath);
        r->m_strName = platform::FileNameOf(r->m_strPath);
        // SetSelectedPath routes paths below this folder through the Documents node.
        m_strMyDocumentsPath = r->m_strPath;
        const QIcon icon = FileIcons::Get(FileIcons::Documents);
        m_hMyDocumentsItem = InsertFileItem(m_hRootItem, r, false, icon, icon, false);
    }
    if (m_bShowMyComputer) {
        auto* r = new CTreeFileItem;
        r->m_strName = QStringLiteral("Computer");
        const QIcon icon = FileIcons::Get(FileIcons::Computer);
        m_hMyComputerItem = InsertFileItem(m_hRootItem, r, false, icon, icon, false);
    } else {
        DisplayDrives(m_hRootItem, false);
    }
    if (m_bShowNetwork) {
        auto* r = new CTreeFileItem;
        r->m_bNetwork = true;
        r->m_strName = QStringLiteral("Network");
        const QIcon icon = FileIcons::Get(FileIcons::Network);
        m_hNetworkItem = InsertFileItem(m_hRootItem, r, false, icon, icon, false);
    }
}

// One node per mounted volume not hidden by the drive flags; the drive table is updated along the
// way, and removable drives get an arrow without being read.
void CTreeFileCtrl::DisplayDrives(HTREEITEM parent, bool redraw)
{
    WaitCursor wait;
    NoRedraw noRedraw(this, redraw);
    for (const platform::MountedVolume& v : platform::MountedVolumes()) {
        m_driveTypes.insert(v.mountPoint, v.type);
        if (!CanDisplayDrive(v.mountPoint))
            continue;
        auto* r = new CTreeFileItem;
        r->m_strPath = r->m_strName = v.mountPoint;
        InsertFileItem(parent, r, m_bShowSharedOverlay && IsShared(v.mountPoint), GetIconIndex(v.mountPoint),
                       GetSelectedIconIndex(v.mountPoint), !IsRemovableDrive(v.mountPoint));
    }
}

// Replaces the children of `parent` with the filtered, sorted entries of `path`, or, at the top of
// a root-folder tree, with a single node for the root folder.
void CTreeFileCtrl::DisplayPath(const QString& path, HTREEITEM parent, bool redraw)
{
    if (!parent)
        parent = invisibleRootItem();
    WaitCursor wait;
    NoRedraw noRedraw(this, redraw);
    // The old children's destructors take them out of the check queue.
    qDeleteAll(parent->takeChildren());

    if (m_bShowRootFolderItem && parent == m_hRootItem && !m_strRootFolder.isEmpty()) {
        auto* r = new CTreeFileItem;
        r->m_strPath = r->m_strName = m_strRootFolder;
        const QIcon icon = FileIcons::Get(FileIcons::Folder);
        m_hRootFolderItem = InsertFileItem(parent, r, false, icon, FileIcons::Get(FileIcons::OpenFolder), true);
        // Expanding it fills it through onItemExpanded when it shows an arrow; that fill has this
        // node as its parent, so it doesn't come back into this branch.
        m_hRootFolderItem->setExpanded(true);
        return;
    }

    // Raw pointers until each is handed to its CTreeItem below.
    std::vector<CTreeFileItem*> records;
    platform::ListDirectory(path, [&](const QString& name, bool isDir) {
        // Fields: name, full path, folder or not, and hidden for names starting with '.'.
        CFindData f{name, platform::JoinPath(path, name), isDir, name.startsWith(u'.')};
        if (isDir ? !CanDisplayFolder(f) : !(CanDisplayFile(f) && matchesMask(name, m_strFileMask)))
            return true;
        auto* r = new CTreeFileItem;
        r->m_strPath = f.path;
        r->m_strName = name;
        r->m_bFile = !isDir;
        records.push_back(r);
        return true;
    });
    {
        // The keys carry the folded names, so folding happens once per entry rather than once per
        // comparison.
        std::vector<SortKey> keys;
        keys.reserve(records.size());
        for (CTreeFileItem* r : records)
            keys.push_back({r, r->m_strName.toCaseFolded()});
        std::sort(keys.begin(), keys.end(), keyLess);
        for (size_t i = 0; i < keys.size(); ++i)
            records[i] = keys[i].record;
    }

    // Icons come from the shared cache; the subfolder check is what costs on a large folder, so
    // it runs here only for a time slice and the rest follows in slices from the event loop.
    QElapsedTimer clock;
    clock.start();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(records.size()));
    // One folder icon with its open form is built for the whole folder instead of per item.
    const QIcon folder = FileIcons::Get(FileIcons::Folder);
    QIcon folderIcon;
    folderIcon.addPixmap(folder.pixmap(16, 16), QIcon::Normal);
    folderIcon.addPixmap(FileIcons::Get(FileIcons::OpenFolder).pixmap(16, 16), QIcon::Selected);
    for (CTreeFileItem* r : records) {
        auto* item = new CTreeItem(this, r);
        item->setText(0, itemText(r));
        // With no shared folders at all, the per-item comparison is skipped.
        const bool shared = m_bShowSharedOverlay && !m_sharedFolders.empty() && IsShared(r->m_strPath);
        const QIcon icon = r->m_bFile ? FileIcons::ForFile(r->m_strName) : folderIcon;
        item->setIcon(0, shared ? FileIcons::WithSharedOverlay(icon) : icon);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (r->m_bFile) {
            setChildIndicator(item, false);
        } else if (records.size() <= kSyncCheckLimit && clock.elapsed() < kCheckSliceMs) {
            setChildIndicator(item, HasSubItems(r->m_strPath));
        } else {
            // The arrow shows until the check runs; expanding sooner just reads the folder.
            setChildIndicator(item, true);
            m_pendingChecks.append(item);
            m_pendingSet.insert(item);
        }
        items.append(item);
    }
    // Added in one call, so the view takes them in a single step.
    parent->addChildren(items);
    // An empty folder loses its arrow.
    if (items.isEmpty())
        setChildIndicator(parent, false);
    // The flag keeps at most one runChildChecks queued at a time.
    if (!m_pendingChecks.isEmpty() && !m_bCheckScheduled) {
        m_bCheckScheduled = true;
        QTimer::singleShot(0, this, &CTreeFileCtrl::runChildChecks);
    }
}

// Checks queued folders for at most one time slice and queues itself again while any remain; items
// deleted meanwhile have already left the queue through forgetPending.
void CTreeFileCtrl::runChildChecks()
{
    m_bCheckScheduled = false;
    QElapsedTimer clock;
    clock.start();
    while (!m_pendingChecks.isEmpty() && clock.elapsed() < kCheckSliceMs) {
        QTreeWidgetItem* item = m_pendingChecks.takeFirst();
        m_pendingSet.remove(item);
        // A node that has gained children, for instance by being expanded, needs no check.
        if (item->childCount() == 0)
            setChildIndicator(item, HasSubItems(ItemToPath(item)));
    }
    if (!m_pendingChecks.isEmpty()) {
        m_bCheckScheduled = true;
        QTimer::singleShot(0, this, &CTreeFileCtrl::runChildChecks);
    }
}

void CTreeFileCtrl::removeItem(QTreeWidgetItem* item)
{
    // Out of the model first, while it is still whole: the view's reactions to the removal (a
    // new current item, the selection signals) never meet a half-destroyed item.
    QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
    // Deleting the taken item runs ~CTreeItem, which clears the control's pointers to it.
    delete parent->takeChild(parent->indexOfChild(item));
}

// Called from ~CTreeItem so that no stored pointer outlives the item; m_hRootItem falls back to
// the invisible root, never null.
void CTreeFileCtrl::forgetPending(QTreeWidgetItem* item)
{
    if (m_hDragItem == item)
        m_hDragItem = nullptr;
    if (m_hDropTarget == item)
        m_hDropTarget = nullptr;
    if (m_hPressItem == item)
        m_hPressItem = nullptr;
    // The set answers membership at once, so the list is scanned only when the item is actually
    // queued.
    if (m_pendingSet.remove(item))
        m_pendingChecks.removeOne(item);
    if (item == m_hNetworkItem)
        m_hNetworkItem = nullptr;
    if (item == m_hMyDocumentsItem)
        m_hMyDocumentsItem = nullptr;
    if (item == m_hMyComputerItem)
        m_hMyComputerItem = nullptr;
    if (item == m_hRootFolderItem)
        m_hRootFolderItem = nullptr;
    if (item == m_hRootItem)
        m_hRootItem = invisibleRootItem();
}

void CTreeFileCtrl::EnumNetwork(HTREEITEM parent)
{
    if (!parent || !platform::SmbAvailable()) {
        setChildIndicator(parent, false);
        return;
    }
    const CTreeFileItem* pr = Record(parent);
    const QString url = pr && pr->m_pNetResource ? pr->m_pNetResource->remoteName : QStringLiteral("smb://");
    // The network may take seconds to answer: ask on a thread, fill in when the answer comes.
    QPersistentModelIndex where(indexFromItem(parent));
    QPointer<CTreeFileCtrl> self(this);
    // The detached thread holds only copies and a guarded pointer, so it may outlive the control.
    std::thread([self, where, url] {
        std::vector<platform::SmbEntry> entries = platform::SmbList(url);
        // With qApp as the context, the queued lambda runs in the event loop of the user-interface
        // thread, where the tree may be touched.
        QMetaObject::invokeMethod(
            qApp,
            [self, where, entries = std::move(entries)] {
                if (!self || !where.isValid())
                    return;
                HTREEITEM parent = self->itemFromIndex(where);
                // A node that already has children, for example from an earlier answer, keeps
                // them, and these entries are dropped.
                if (!parent || parent->childCount() > 0)
                    return;
                for (const platform::SmbEntry& e : entries) {
                    auto* r = new CTreeFileItem;
                    r->m_bNetwork = true;
                    r->m_pNetResource = std::make_unique<CNetResource>();
                    r->m_pNetResource->remoteName = e.url;
                    r->m_pNetResource->comment = e.comment;
                    r->m_pNetResource->provider = QStringLiteral("libsmbclient");
                    r->m_strPath = e.url;
                    // An entry without a name is shown by its comment.
                    r->m_strName = e.name.isEmpty() ? e.comment : e.name;
                    if (!self->CanDisplayNetworkItem(*r)) {
                        delete r;
                        continue;
                    }
                    if (e.kind == platform::SmbEntry::FileShare || e.kind == platform::SmbEntry::PrinterShare) {
                        r->m_pNetResource->displayType = CNetResource::RESOURCEDISPLAYTYPE_SHARE;
                        const QIcon icon = FileIcons::Get(FileIcons::Share);
                        self->InsertFileItem(parent, r, self->m_bShowSharedOverlay, icon, icon, false);
                        // Shares get no arrow; servers and domains keep the arrow InsertFileItem
                        // gave them, so that they can be expanded further.
                        self->setChildIndicator(parent->child(parent->childCount() - 1), false);
                    } else if (e.kind == platform::SmbEntry::Server) {
                        r->m_pNetResource->displayType = CNetResource::RESOURCEDISPLAYTYPE_SERVER;
                        const QIcon icon = FileIcons::Get(FileIcons::Server);
                        self->InsertFileItem(parent, r, false, icon, icon, false);
                    } else {
                        r->m_pNetResource->displayType = CNetResource::RESOURCEDISPLAYTYPE_DOMAIN;
                        const QIcon icon = FileIcons::Get(FileIcons::Network);
                        self->InsertFileItem(parent, r, false, icon, icon, false);
                    }
                }
                // No displayable entries: the node loses its arrow.
                if (parent->childCount() == 0)
                    self->setChildIndicator(parent, false);
            },
            Qt::QueuedConnection);
    }).detach();
}

// Chooses how a node is filled: root items, drives, a network listing, or a folder read; it also
// handles missing media and folders that have gone.
void CTreeFileCtrl::ExpandItem(HTREEITEM item)
{
    if (!item)
        return;
    if (item == m_hRootItem && m_strRootFolder.isEmpty()) {
        if (item->childCount() == 0)
            DisplayRootItems();
        return;
    }
    if (item == m_hMyComputerItem) {
        // Adds to the node's children; the callers here reach this only when the Computer node is
        // empty.
        DisplayDrives(item, false);
        return;
    }
    const CTreeFileItem* r = Record(item);
    // A network entry whose URL is not a local folder is listed again over SMB.
    if (item == m_hNetworkItem || (r && r->m_pNetResource && !IsFolder(r->m_strPath))) {
        WaitCursor wait;
        EnumNetwork(item);
        return;
    }
    const QString path = ItemToPath(item);
    if (path.isEmpty())
        return;
    // A removable drive without media is collapsed, emptied and shown without an arrow; the top
    // node is left as it is.
    if (!IsMediaPresent(path)) {
        if (item != m_hRootItem) {
            WaitCursor wait;
            item->setExpanded(false);
            qDeleteAll(item->takeChildren());
            setChildIndicator(item, false);
        }
        return;
    }
    if (!IsFolder(path)) {
        // The folder has gone: so has its item.
        HTREEITEM parent = item->parent() ? item->parent() : invisibleRootItem();
        removeItem(item);
        if (parent->childCount() == 0)
            setChildIndicator(parent, false);
        return;
    }
    // Children already present are kept; a collapse is what empties a node.
    if (item->childCount() == 0)
        DisplayPath(path, item, true);
    // Drives are watched while expanded; onItemCollapsed stops the watch.
    if (m_bMonitorChanges && IsDrive(path))
        StartWatch(path);
}

void CTreeFileCtrl::onItemExpanded(QTreeWidgetItem* item)
{
    // Only a node that promises children and has none is filled; it leaves the check queue because
    // reading it answers that question anyway.
    if (item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator && item->childCount() == 0) {
        if (m_pendingSet.remove(item))
            m_pendingChecks.removeOne(item);
        ExpandItem(item);
    }
}

// Collapsing discards the children so the next expansion reads the folder again; the arrow stays
// if there was anything to show.
void CTreeFileCtrl::onItemCollapsed(QTreeWidgetItem* item)
{
    WaitCursor wait;
    const QString path = ItemToPath(item);
    if (IsDrive(path))
        StopWatch(path);
    const bool hadChildren = item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    // Collapse with reset: the children are read again on the next expansion. The Desktop
    // node's children are the fixed root items and stay.
    if (item == m_hRootItem && m_strRootFolder.isEmpty())
        return;
    // If the current item lies inside the collapsing node, the node itself becomes current first,
    // so the current item is never one of the children about to be deleted.
    if (currentItem() && currentItem() != item) {
        for (QTreeWidgetItem* p = currentItem()->parent(); p; p = p->parent())
            if (p == item) {
                setCurrentItem(item);
                break;
            }
    }
    qDeleteAll(item->takeChildren());
    setChildIndicator(item, hadChildren);
}

// Nodes of the fixed structure: the top node, Documents, Network, Computer, and any Desktop or
// Documents record.
bool CTreeFileCtrl::isSpecial(HTREEITEM item) const
{
    const CTreeFileItem* r = Record(item);
    return item == m_hRootItem || item == m_hMyDocumentsItem || item == m_hNetworkItem ||
           item == m_hMyComputerItem || (r && (r->m_bDesktop || r->m_bMyDocuments));
}

// Removing the stale node makes another item current, which runs this again for that item; only a
// live selection reaches OnSelectionChanged and the signal.
void CTreeFileCtrl::onCurrentItemChanged(QTreeWidgetItem* current)
{
    const CTreeFileItem* r = Record(current);
    if (current && r && !isSpecial(current) && !r->m_pNetResource && !IsDrive(current) &&
        !platform::PathExists(r->m_strPath)) {
        // The folder was deleted outside the program: its item goes.
        HTREEITEM parent = current->parent() ? current->parent() : invisibleRootItem();
        removeItem(current);
        if (parent->childCount() == 0)
            setChildIndicator(parent, false);
        return;
    }
    OnSelectionChanged(current, ItemToPath(current));
    emit selectionChanged(current);
}

// With drives "/" and "/media/usb", "/media/usb/films/a" picks "/media/usb" and sets `restOut` to
// "films/a"; the path of the drive itself gives an empty rest, and with no match `restOut` is left
// untouched.
HTREEITEM CTreeFileCtrl::driveFor(HTREEITEM parent, const QString& path, QString* restOut) const
{
    HTREEITEM best = nullptr;
    QString bestPath;
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        const CTreeFileItem* r = Record(parent->child(i));
        if (!r || !IsDrive(r->m_strPath))
            continue;
        if (isAtOrBelow(path, r->m_strPath) && r->m_strPath.size() > bestPath.size()) {
            best = parent->child(i);
            bestPath = r->m_strPath;
        }
    }
    if (best)
        *restOut = path == bestPath ? QString() : rest(path, bestPath);
    return best;
}

// Depth-first over loaded nodes only: returns the first node that has a server among its children,
// such as a domain or the Network node, or null.
HTREEITEM CTreeFileCtrl::serverContainer(HTREEITEM from) const
{
    for (int i = 0; from && i < from->childCount(); ++i) {
        HTREEITEM child = from->child(i);
        const CTreeFileItem* r = Record(child);
        if (r && r->m_pNetResource && r->m_pNetResource->displayType == CNetResource::RESOURCEDISPLAYTYPE_SERVER)
            return from;
        if (HTREEITEM found = serverContainer(child))
            return found;
    }
    return nullptr;
}

// Fills the node first, so for local folders its children exist when the caller walks into it;
// network listings arrive later.
void CTreeFileCtrl::expandWithFill(HTREEITEM item)
{
    if (!item)
        return;
    if (item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator && item->childCount() == 0)
        ExpandItem(item);
    item->setExpanded(true);
}

// Matches one name per level from `start`; an empty rest gives `start`. When selecting, each level
// becomes current, and each level but the last is expanded (the last too when `expand` is set).
HTREEITEM CTreeFileCtrl::walkFrom(HTREEITEM start, const QString& restPath, bool select, bool expand,
                                  bool* failed) const
{
    auto* self = const_cast<CTreeFileCtrl*>(this);
    const QStringList parts = restPath.split(u'/', Qt::SkipEmptyParts);
    HTREEITEM item = start;
    for (int i = 0; i < parts.size(); ++i) {
        HTREEITEM found = FindChild(item, parts[i]);
        if (!found) {
            *failed = true;
            return nullptr;
        }
        item = found;
        const bool last = i + 1 == parts.size();
        if (select) {
            // Making the item current runs onCurrentItemChanged, which may remove it; the
            // persistent index shows whether it survived.
            const QPersistentModelIndex alive(self->indexFromItem(item));
            self->setCurrentItem(item);
            if (!alive.isValid()) {  // its folder had gone: the item was removed
                *failed = true;
                return nullptr;
            }
            if (!last || expand)
                self->expandWithFill(item);
        }
    }
    return item;
}

// In a root-folder tree, paths outside the root, and the root folder itself, give null; otherwise
// the path is routed to a starting node and walked, selecting and expanding on the way.
HTREEITEM CTreeFileCtrl::SetSelectedPath(const QString& pathIn, bool expand)
{
    QString path = withoutTrailingSlash(pathIn);
    HTREEITEM start = m_hRootItem;
    if (!m_strRootFolder.isEmpty()) {
        if (!isAtOrBelow(path, m_strRootFolder))
            return nullptr;
        path = path == m_strRootFolder ? QString() : rest(path, m_strRootFolder);
        if (path.isEmpty())
            return nullptr;
        if (m_hRootFolderItem)
            start = m_hRootFolderItem;
    }
    if (path.isEmpty())
        return nullptr;

    NoRedraw noRedraw(this, true);
    QString restPath = path;
    if (m_bShowNetwork && path.startsWith(QStringLiteral("smb://")) && m_hNetworkItem) {
        expandWithFill(m_hNetworkItem);
        start = serverContainer(m_hNetworkItem);
        restPath = path.mid(6);
        if (!start)
            return nullptr;
    } else if (m_strRootFolder.isEmpty()) {
        // "/home/u/Documents/a" with Documents at "/home/u/Documents" starts at the Documents node
        // with rest "a".
        if (m_hMyDocumentsItem && !m_strMyDocumentsPath.isEmpty() && isAtOrBelow(path, m_strMyDocumentsPath)) {
            expandWithFill(m_hMyDocumentsItem);
            start = m_hMyDocumentsItem;
            restPath = path == m_strMyDocumentsPath ? QString() : rest(path, m_strMyDocumentsPath);
        } else {
            HTREEITEM drives = m_hMyComputerItem ? m_hMyComputerItem : m_hRootItem;
            if (m_hMyComputerItem)
                expandWithFill(m_hMyComputerItem);
            start = driveFor(drives, path, &restPath);
            if (!start)
                return nullptr;
            if (!restPath.isEmpty())
                expandWithFill(start);
        }
        // The path is a drive or the Documents folder itself: it is selected without a walk.
        if (restPath.isEmpty()) {
            setCurrentItem(start);
            if (expand)
                expandWithFill(start);
            scrollToItem(start);
            return start;
        }
    }
    bool failed = false;
    HTREEITEM item = walkFrom(start, restPath, true, expand, &failed);
    // Even after a failed walk, the deepest node reached stays current and is scrolled into view.
    if (currentItem())
        scrollToItem(currentItem());
    return failed ? nullptr : item;
}

// The same routing as SetSelectedPath, but it never loads, expands or selects, so only nodes
// already in the tree are found; the root folder itself gives its node, and Documents is not a
// route here, so those paths are found through their drive.
HTREEITEM CTreeFileCtrl::PathToItem(const QString& pathIn) const
{
    QString path = withoutTrailingSlash(pathIn);
    HTREEITEM start = m_hRootItem;
    if (!m_strRootFolder.isEmpty()) {
        if (!isAtOrBelow(path, m_strRootFolder))
            return nullptr;
        path = path == m_strRootFolder ? QString() : rest(path, m_strRootFolder);
        if (m_hRootFolderItem)
            start = m_hRootFolderItem;
        if (path.isEmpty())
            return start;
    }
    if (path.isEmpty())
        return nullptr;
    QString restPath = path;
    if (m_bShowNetwork && path.startsWith(QStringLiteral("smb://"))) {
        // Without a Network node, serverContainer gets null and the answer is null.
        start = serverContainer(m_hNetworkItem);
        restPath = path.mid(6);
    } else if (m_strRootFolder.isEmpty()) {
        start = driveFor(m_hMyComputerItem ? m_hMyComputerItem : m_hRootItem, path, &restPath);
        if (start && restPath.isEmpty())
            return start;
    }
    if (!start)
        return nullptr;
    bool failed = false;
    HTREEITEM item = walkFrom(start, restPath, false, false, &failed);
    return failed ? nullptr : item;
}

// ---- watching ----

void CTreeFileCtrl::StartWatch(const QString& path)
{
    // The index is the watch's position in m_watches, which onWatchChange uses to find it;
    // StopWatch renumbers after each removal so this stays true.
    auto watch = std::make_unique<CChangeWatch>(path, this);
    watch->m_nIndex = int(m_watches.size());
    CChangeWatch* w = watch.get();
    m_watches.push_back(std::move(watch));
    w->Start();
}

// Watch paths are compared in slash-terminated form without regard to case, and only the first
// match is stopped.
void CTreeFileCtrl::StopWatch(const QString& path)
{
    QString p = path;
    if (!p.endsWith(u'/'))
        p += u'/';
    for (size_t i = 0; i < m_watches.size(); ++i) {
        if (m_watches[i]->m_strPath.compare(p, Qt::CaseInsensitive) != 0)
            continue;
        m_watches[i]->Stop();
        m_watches.erase(m_watches.begin() + std::ptrdiff_t(i));
        for (size_t j = i; j < m_watches.size(); ++j)
            m_watches[j]->m_nIndex = int(j);
        return;
    }
}

// Every watch gets its stop event before Stop() is called on any of them.
void CTreeFileCtrl::StopAllWatches()
{
    if (m_watches.empty())
        return;
    for (auto& w : m_watches)
        w->m_stopEvent.Set();
    for (auto& w : m_watches)
        w->Stop();
    m_watches.clear();
}

// Ignored while monitoring is off or for an index that no longer exists; otherwise the watched
// folder is read again and the selection restored by path.
void CTreeFileCtrl::onWatchChange(int index)
{
    if (!m_bMonitorChanges || index < 0 || index >= int(m_watches.size()))
        return;
    NoRedraw noRedraw(this, true);
    HTREEITEM selected = currentItem();
    const QString selectedPath = ItemToPath(selected);
    const bool wasExpanded = selected && selected->isExpanded();
    const QString folder = withoutTrailingSlash(m_watches[size_t(index)]->m_strPath);
    HTREEITEM item = PathToItem(folder);
    if (!item && m_strRootFolder.isEmpty())
        return;  // the watched drive is not in the tree any more
    // The folder's children are replaced, so expanded branches below it close; only the selected
    // branch is opened again.
    DisplayPath(folder, item, true);
    if (!selectedPath.isEmpty())
        SetSelectedPath(selectedPath, wasExpanded);
}

bool CTreeFileCtrl::event(QEvent* e)
{
    // Every platform message is taken here; only WM_USER, whose wParam carries the watch index,
    // does anything.
    if (const platform::MessageEvent* m = platform::AsMessage(e)) {
        if (m->message == platform::WM_USER)
            onWatchChange(int(m->wParam));
        return true;
    }
    return QTreeWidget::event(e);
}

// ---- rename, delete, open, properties ----

bool CTreeFileCtrl::canEditLabel(HTREEITEM item) const
{
    // Renaming needs the rename flag and a real path, and excludes special nodes, drives and
    // network entries.
    const CTreeFileItem* r = Record(item);
    return m_bAllowRename && r && !isSpecial(item) && !IsDrive(item) && !r->m_bNetwork && !r->m_pNetResource &&
           !r->m_strPath.isEmpty();
}

bool CTreeFileCtrl::Rename(HTREEITEM item)
{
    if (!canEditLabel(item))
        return false;
    scrollToItem(item);
    editItem(item, 0);
    // False when no editor opened, e.g. because the delegate refused.
    return IsEditing();
}

bool CTreeFileCtrl::IsEditing() const
{
    return state() == QAbstractItemView::EditingState;
}

void CTreeFileCtrl::endLabelEdit(HTREEITEM item, const QString& text)
{
    CTreeFileItem* r = Record(item);
    // Empty or unchanged text leaves the file alone.
    if (!r || text.isEmpty() || text == item->text(0))
        return;  // unchanged (a name shown with stand-ins stays as it is on disk)
    if (!platform::IsValidFileName(text)) {
        ReportError(QStringLiteral("A file name cannot be empty, \".\" or \"..\", contain '/', or be longer "
                                   "than 255 bytes."));
        return;
    }
    const QString source = r->m_strPath;
    // The tree parent gives the folder when the file lies below it; otherwise (a parent without a
    // path, for instance) the file's own folder does.
    QString parentPath = ItemToPath(item->parent());
    if (parentPath.isEmpty() || !isAtOrBelow(source, parentPath))
        parentPath = platform::FolderOf(source);
    QString destination = platform::JoinPath(parentPath, text);
    // A hidden extension is put back: editing "clip" of "clip.swf" into "intro" renames to
    // "intro.swf".
    if (r->m_bExtensionHidden) {
        const QString name = platform::FileNameOf(source);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            destination += name.mid(dot);
    }
    // Monitoring is off only while the rename runs and then goes back to its earlier value, even
    // if that was off.
    const bool monitor = m_bMonitorChanges.exchange(false);
    QString error;
    const bool ok = platform::RenamePath(source, destination, &error);
    m_bMonitorChanges = monitor;
    if (!ok) {
        ReportError(QStringLiteral("Cannot rename %1: %2").arg(platform::DisplayName(platform::FileNameOf(source)),
                                                               error));
        return;
    }
    item->setText(0, platform::DisplayName(text));
    r->m_strPath = destination;
    r->m_strName = text;
    // The cached flags are reset so the delegate queries the new path.
    r->m_nCompressed = r->m_nEncrypted = -1;
    // With the extension shown, the new name can change the file type, so the icon is taken again.
    if (!r->m_bExtensionHidden)
        item->setIcon(0, r->m_bFile ? FileIcons::ForFile(text) : item->icon(0));
}

bool CTreeFileCtrl::Delete(HTREEITEM item)
{
    // Holding Shift deletes permanently; otherwise the item goes to the trash.
    return deleteItem(item, QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

bool CTreeFileCtrl::deleteItem(HTREEITEM item, bool permanent)
{
    const CTreeFileItem* r = Record(item);
    // The same exclusions as renaming, plus the delete flag.
    if (!m_bAllowDelete || !r || isSpecial(item) || IsDrive(item) || r->m_bNetwork || r->m_pNetResource ||
        r->m_strPath.isEmpty())
        return false;
    const QString path = r->m_strPath;
    if (!ConfirmDelete(path, permanent))
        return false;
    const bool monitor = m_bMonitorChanges.exchange(false);
    QString error;
    const bool ok = permanent ? platform::DeletePermanently(path, &error) : platform::MoveToTrash(path, &error);
    m_bMonitorChanges = monitor;
    if (!ok) {
        ReportError(QStringLiteral("Cannot delete %1: %2").arg(platform::DisplayName(platform::FileNameOf(path)),
                                                               error));
        return false;
    }
    // The parent is taken before removal; if it is left empty, it loses its arrow.
    HTREEITEM parent = item->parent() ? item->parent() : invisibleRootItem();
    removeItem(item);
    if (parent->childCount() == 0)
        setChildIndicator(parent, false);
    return true;
}

bool CTreeFileCtrl::ConfirmDelete(const QString& path, bool permanent)
{
    const QString name = platform::DisplayName(platform::FileNameOf(path));
    const QString text = permanent ? QStringLiteral("Are you sure you want to permanently delete '%1'?").arg(name)
                                   : QStringLiteral("Are you sure you want to move '%1' to the trash?").arg(name);
    // Yes is the default button, so Enter confirms.
    return QMessageBox::question(window(), QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void CTreeFileCtrl::ReportError(const QString& text)
{
    QMessageBox::warning(window(), QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

bool CTreeFileCtrl::Open(HTREEITEM item)
{
    if (!m_bAllowOpen || !item || ItemToPath(item).isEmpty())
        return false;
    return platform::OpenWithDesktop(ItemToPath(item));
}

bool CTreeFileCtrl::ShowProperties(HTREEITEM item)
{
    if (!m_bAllowProperties || !item || ItemToPath(item).isEmpty())
        return false;
    // Not modal; it deletes itself when closed.
    auto* dlg = new CFilePropertiesDlg(ItemToPath(item), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
    return true;
}

// ---- keyboard and mouse ----

void CTreeFileCtrl::keyPressEvent(QKeyEvent* e)
{
    // During a drag every key is swallowed; Escape cancels it.
    if (IsDragging()) {
        if (e->key() == Qt::Key_Escape)
            endDrag(true, e->modifiers());
        return;
    }
    switch (e->key()) {
    case Qt::Key_Backspace:
        UpOneLevel();
        return;
    case Qt::Key_F10:
        // Shift+F10 and the menu key are swallowed, so no context menu appears.
        if (e->modifiers() & Qt::ShiftModifier)
            return;  // the context-menu hook shows nothing
        break;
    case Qt::Key_Menu:
        return;
    case Qt::Key_F2:
        if (m_bAllowRename && currentItem()) {
            Rename(currentItem());
            return;
        }
        break;
    case Qt::Key_Delete:
        if (m_bAllowDelete && currentItem()) {
            deleteItem(currentItem(), e->modifiers() & Qt::ShiftModifier);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Alt+Enter shows properties; a plain Enter goes on to QTreeWidget.
        if (currentItem() && (e->modifiers() & Qt::AltModifier) && m_bAllowProperties) {
            ShowProperties(currentItem());
            return;
        }
        break;
    default:
        break;
    }
    QTreeWidget::keyPressEvent(e);
}

void CTreeFileCtrl::focusInEvent(QFocusEvent* e)
{
    // Taking the focus selects nothing: only the user or SetSelectedPath changes the folder.
    QAbstractScrollArea::focusInEvent(e);
    // The viewport is repainted so the focus frame shows at once.
    viewport()->update();
}

void CTreeFileCtrl::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();  // no menu is shown
}

void CTreeFileCtrl::mousePressEvent(QMouseEvent* e)
{
    // Cleared on every press, so a drag can only start from the current left press.
    m_hPressItem = nullptr;
    if (e->button() == Qt::RightButton) {
        // Right click selects the item under the cursor; no menu.
        if (HTREEITEM item = itemAt(e->position().toPoint()))
            setCurrentItem(item);
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        // The press point and its item are kept for the drag threshold in mouseMoveEvent.
        m_pressPos = e->position().toPoint();
        m_hPressItem = itemAt(m_pressPos);
    }
    QTreeWidget::mousePressEvent(e);
}

void CTreeFileCtrl::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (IsDragging()) {
        dragMoveTo(pos);
        return;
    }
    // With a start distance of 10, a press at (5,5) and a move to (12,9) gives 7 + 4 = 11 and
    // starts the drag; the press item is cleared first, so a refused drag isn't tried again on
    // each move.
    if ((e->buttons() & Qt::LeftButton) && m_hPressItem &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        HTREEITEM item = m_hPressItem;
        m_hPressItem = nullptr;
        if (beginDrag(item, m_pressPos)) {
            dragMoveTo(pos);
            return;
        }
    }
    QTreeWidget::mouseMoveEvent(e);
}

void CTreeFileCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    m_hPressItem = nullptr;
    if (IsDragging() && e->button() == Qt::LeftButton) {
        // Releasing outside the viewport cancels the drop.
        const bool outside = !viewport()->rect().contains(e->position().toPoint());
        endDrag(outside, e->modifiers());
        return;
    }
    QTreeWidget::mouseReleaseEvent(e);
}

// ---- drag and drop ----

bool CTreeFileCtrl::CanDrag(HTREEITEM item) const
{
    const CTreeFileItem* r = Record(item);
    // Only files can be dragged.
    return r && !IsDrive(item) && !r->m_pNetResource && IsFile(item);
}

HTREEITEM CTreeFileCtrl::GetDropTarget(HTREEITEM item) const
{
    // No drop on the dragged item itself or on the folder it already sits in.
    if (!item || !m_hDragItem || item == m_hDragItem || item == m_hDragItem->parent())
        return nullptr;
    const CTreeFileItem* r = Record(item);
    if (!r || r->m_pNetResource || IsFile(item) || !IsFolder(item))
        return nullptr;
    const QString target = ItemToPath(item);
    const QString dragged = ItemToPath(m_hDragItem);
    // A folder at or below the dragged path is refused.
    if (isAtOrBelow(target, dragged))
        return nullptr;
    // The dragged file's own folder, reached through another node (Documents and its drive path).
    if (withoutTrailingSlash(target) == platform::FolderOf(dragged))
        return nullptr;
    return item;
}

// Takes a picture of the item's row as a translucent floating window, grabs the mouse so moves and
// the release come here even outside the view, and starts the timer for autoscroll and
// auto-expand.
bool CTreeFileCtrl::beginDrag(HTREEITEM item, const QPoint& pos)
{
    if (!m_bAllowDragDrop || !CanDrag(item))
        return false;
    const QRect rect = visualItemRect(item);
    const QPixmap picture = viewport()->grab(rect);
    if (picture.isNull())
        return false;
    m_pDragImage = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    m_pDragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pDragImage->setAttribute(Qt::WA_ShowWithoutActivating);
    m_pDragImage->setPixmap(picture);
    m_pDragImage->setWindowOpacity(0.7);
    // Sized in logical pixels, so the picture doesn't grow on high-density screens.
    m_pDragImage->resize(picture.size() / picture.devicePixelRatio());
    m_hDropTarget = nullptr;
    m_hDragItem = item;
    // The cursor keeps its offset within the row while the picture follows it.
    m_dragHotSpot = pos - rect.topLeft();
    m_pDragImage->move(viewport()->mapToGlobal(pos) - m_dragHotSpot);
    m_pDragImage->show();
    viewport()->grabMouse();
    m_nTimerTicks = 0;
    m_nTimerId = startTimer(kDragTimerMs);
    return true;
}

// Only the old and new rows are repainted; the delegate paints m_hDropTarget as selected.
void CTreeFileCtrl::setDropHighlight(HTREEITEM item)
{
    if (item == m_hDropTarget)
        return;
    HTREEITEM old = m_hDropTarget;
    m_hDropTarget = item;
    if (old)
        viewport()->update(visualItemRect(old));
    if (item)
        viewport()->update(visualItemRect(item));
}

void CTreeFileCtrl::dragMoveTo(const QPoint& pos)
{
    if (!m_pDragImage)
        return;
    m_pDragImage->move(viewport()->mapToGlobal(pos) - m_dragHotSpot);
    // Outside the viewport the last highlighted target stays.
    if (viewport()->rect().contains(pos))
        setDropHighlight(itemAt(pos));
}

// While dragging, moves the picture to the cursor, scrolls one step when the cursor is within two
// row heights of the top or bottom, and expands a collapsed folder hovered for kAutoExpandTicks
// ticks.
void CTreeFileCtrl::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_nTimerId || !IsDragging()) {
        QTreeWidget::timerEvent(e);
        return;
    }
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    m_pDragImage->move(viewport()->mapToGlobal(cursor) - m_dragHotSpot);
    HTREEITEM first = itemAt(0, 0);
    const int h = first ? visualItemRect(first).height() : fontMetrics().height();
    QScrollBar* bar = verticalScrollBar();
    // Not scrolling up when the top row is already the first item.
    if (first && first != topLevelItem(0) && cursor.y() < 2 * h) {
        bar->setValue(bar->value() - bar->singleStep());
        setDropHighlight(itemAt(0, 0));
    } else if (viewport()->height() - cursor.y() < 2 * h && bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->singleStep());
        setDropHighlight(itemAt(0, viewport()->height() - 1));
    }
    if (m_nTimerTicks == kAutoExpandTicks) {
        m_nTimerTicks = 0;
        if (m_hDropTarget)
            expandWithFill(m_hDropTarget);
    }
    // Ticks count only while the target is a collapsed folder with an arrow.
    if (m_hDropTarget && m_hDropTarget->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator &&
        !m_hDropTarget->isExpanded())
        ++m_nTimerTicks;
}

// The drag is always torn down first; the drop target is checked again, Ctrl copies instead of
// moving, and a failed copy or move leaves the tree unchanged.
void CTreeFileCtrl::endDrag(bool cancelled, Qt::KeyboardModifiers modifiers)
{
    if (m_nTimerId)
        killTimer(m_nTimerId);
    m_nTimerId = 0;
    m_pDragImage.reset();
    viewport()->releaseMouse();
    HTREEITEM dragged = m_hDragItem;
    HTREEITEM target = GetDropTarget(m_hDropTarget);
    setDropHighlight(nullptr);
    m_hDragItem = nullptr;
    if (cancelled || !target || !dragged)
        return;

    const QString from = ItemToPath(dragged);
    const QString to = ItemToPath(target);
    const bool copy = modifiers & Qt::ControlModifier;
    const bool monitor = m_bMonitorChanges.exchange(false);
    QString error;
    const bool ok = copy ? platform::CopyIntoFolder(from, to, &error) : platform::MoveIntoFolder(from, to, &error);
    m_bMonitorChanges = monitor;
    if (!ok)
        return;  // the silent operation simply fails
    // A target that doesn't already show the dragged name is collapsed and emptied with its arrow
    // kept, so its next expansion reads it again with the new file.
    if (!HasChildText(target, dragged->text(0))) {
        target->setExpanded(false);
        qDeleteAll(target->takeChildren());
        setCurrentItem(target);
        setChildIndicator(target, true);
    }
    if (!copy) {
        HTREEITEM oldParent = dragged->parent();
        // The target becomes current before the dragged item is removed, so the removal doesn't
        // pick a new current item on its own.
        if (currentItem() == dragged)
            setCurrentItem(target);
        removeItem(dragged);
        if (oldParent && oldParent->childCount() == 0)
            setChildIndicator(oldParent, false);
    }
}

// The copy gets its own record copied from the original, or an empty one; it goes right after
// `after` when that is a child of `newParent`, else at the end.
HTREEITEM CTreeFileCtrl::CopyItem(HTREEITEM item, HTREEITEM newParent, HTREEITEM after)
{
    const CTreeFileItem* r = Record(item);
    if (!item || !newParent)
        return nullptr;
    auto* copy = new CTreeItem(this, r ? new CTreeFileItem(*r) : new CTreeFileItem);
    copy->setText(0, item->text(0));
    copy->setIcon(0, item->icon(0));
    copy->setFlags(item->flags());
    copy->setChildIndicatorPolicy(item->childIndicatorPolicy());
    const int at = after && newParent->indexOfChild(after) >= 0 ? newParent->indexOfChild(after) + 1
                                                                : newParent->childCount();
    newParent->insertChild(at, copy);
    return copy;
}

// Copies only children that are loaded, in their order, each appended at the end of the new node.
HTREEITEM CTreeFileCtrl::CopyBranch(HTREEITEM item, HTREEITEM newParent, HTREEITEM after)
{
    HTREEITEM copy = CopyItem(item, newParent, after);
    for (int i = 0; copy && i < item->childCount(); ++i)
        CopyBranch(item->child(i), copy, nullptr);
    return copy;
}
