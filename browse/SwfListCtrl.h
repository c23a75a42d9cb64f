#pragma once

#include <QListWidget>
#include <QString>

// The movies of one folder as large icons, newest found first: each item is a movie's file
// title (the name without its ".swf"); the exact file name travels with the item.
class CSwfListCtrl : public QListWidget {
    Q_OBJECT
public:
    enum : int { FileNameRole = Qt::UserRole, TitleRole = Qt::UserRole + 1 };

    explicit CSwfListCtrl(QWidget* parent = nullptr);

    // Replaces the list with the ".swf" files (any case) of `folder`, a path ending in '/'.
    // A folder that cannot be read leaves the list empty.
    void FillFromFolder(const QString& folder);

    // The chosen title and exact file name of item `row` (empty for no item).
    QString TitleAt(int row) const;
    QString FileNameAt(int row) const;

protected:
    void focusInEvent(QFocusEvent* e) override;
};
