#include "browse/SwfListCtrl.h"

#include "platform/FileIcons.h"
#include "platform/FileSystem.h"

CSwfListCtrl::CSwfListCtrl(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setIconSize(QSize(32, 32));  // the large-icon list
    setSelectionMode(QAbstractItemView::SingleSelection);
    setResizeMode(QListView::Adjust);  // auto-arrange
    setMovement(QListView::Static);
    setWrapping(true);
    setWordWrap(true);
    setUniformItemSizes(true);
    setGridSize(QSize(96, 64));
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CSwfListCtrl::FillFromFolder(const QString& folder)
{
    clear();
    QList<QListWidgetItem*> found;
    platform::ListDirectory(folder, [&](const QString& name, bool isDir) {
        if (isDir)
            return true;
        // Only the last extension counts: "x.swf.bak" is no movie, "a.SWF" is one.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0 || name.mid(dot).toLower() != QStringLiteral(".swf"))
            return true;
        const QString title = name.left(name.size() - 4);
        auto* item = new QListWidgetItem(platform::FileIcons::ForFile(name), platform::DisplayName(title));
        item->setData(FileNameRole, name);
        item->setData(TitleRole, title);
        item->setToolTip(platform::DisplayName(name));
        found.append(item);
        return true;
    });
    // Each found movie goes in front of the ones before it: the list shows them in the reverse
    // of the order the folder gave them.
    setUpdatesEnabled(false);
    for (QListWidgetItem* item : found)
        insertItem(0, item);
    setUpdatesEnabled(true);
}

void CSwfListCtrl::focusInEvent(QFocusEvent* e)
{
    // Taking the focus chooses no movie: only a click or a key does.
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

QString CSwfListCtrl::TitleAt(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? it->data(TitleRole).toString() : QString();
}

QString CSwfListCtrl::FileNameAt(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? it->data(FileNameRole).toString() : QString();
}
