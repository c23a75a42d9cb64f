#pragma once

#include "browse/TreeFileCtrl.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTest>

#include <cstdint>
#include <vector>

namespace browsetest {

// A private home for one test: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh
// temporary folder with a Documents folder; everything is removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString root;       // the temporary folder
    QString home;       // root/home
    QString documents;  // home/Documents
    QString trash;      // $XDG_DATA_HOME/Trash

private:
    QByteArray m_oldHome, m_oldConfig, m_oldData;
};

// Makes a folder (and parents) by exact bytes; false on failure.
bool MakeDir(const QString& path);
bool Touch(const QString& path, const QByteArray& bytes = QByteArray("x"));

// A minimal SWF file header: stage xMax, yMax (pixels), frame rate, frame count.
QByteArray SwfHeader(int width, int height, double rate, int frames);

// Texts of the children of an item.
QStringList ChildTexts(QTreeWidgetItem* item);
QStringList ChildNames(QTreeWidgetItem* item);

// Expands an item as a click on its button does.
void ExpandByUser(CTreeFileCtrl& tree, QTreeWidgetItem* item);

// Finds the direct child whose record name is `name` (exact).
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name);

// A tree that answers its own questions instead of showing boxes.
class TestTree : public CTreeFileCtrl {
public:
    using CTreeFileCtrl::CTreeFileCtrl;
    bool confirm = true;
    QStringList errors;
    QStringList confirmations;

protected:
    bool ConfirmDelete(const QString& path, bool permanent) override
    {
        confirmations << (permanent ? QStringLiteral("permanent:") : QStringLiteral("trash:")) + path;
        return confirm;
    }
    void ReportError(const QString& text) override { errors << text; }
};

}  // namespace browsetest
