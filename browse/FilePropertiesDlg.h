#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The properties of one file or folder: name, kind, location, size, dates, owner and
// permissions. Read-only; closes with its button.
class CFilePropertiesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFilePropertiesDlg(const QString& path, QWidget* parent = nullptr);

    // The value shown for a field ("Name", "Kind", "Size", ...), for tests.
    QString Value(const QString& field) const;

    // "rwxr-x---" style text of a mode's permission bits.
    static QString PermissionText(unsigned mode);

private:
    QList<QPair<QString, QLabel*>> m_rows;
};
