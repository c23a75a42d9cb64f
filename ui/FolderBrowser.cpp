/*
 * Wraps QFileDialog as a modal folder chooser with an added status label that shows the current
 * selection. DoModal builds the dialog on its own stack and exposes it and the label through
 * m_pDialog and m_pStatus only while exec runs. It also routes the dialog's selection signals to
 * onSelectionChanged, which records the path and refreshes the label through StatusText.
 */
#include "ui/FolderBrowser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

// A null title falls back to the translated default, and BIF_STATUSTEXT is always added to the
// given flags.
CFolderBrowser::CFolderBrowser(const QString& initialPath, const QString& title, unsigned flags, QWidget* parent)
    : m_strInitialPath(initialPath),
      m_strTitle(title.isNull() ? QCoreApplication::translate("CFolderBrowser", "Current Selection") : title),
      m_nFlags(flags | BIF_STATUSTEXT),
      m_pParent(parent)
{
}

CFolderBrowser::~CFolderBrowser() = default;

QString CFolderBrowser::StatusText(const QString& path)
{
    // Example: a 40-character path shows as its first 35 characters plus "...", 38 in all; a path
    // of 35 characters or fewer is shown unchanged.
    if (path.size() > kStatusChars)
        return path.left(kStatusChars) + QStringLiteral("...");
    return path;
}

QString CFolderBrowser::GetStatusText() const
{
    return m_pStatus ? m_pStatus->text() : QString();
}

void CFolderBrowser::setStatusText(const QString& path)
{
    if (m_pStatus)
        m_pStatus->setText(StatusText(path));
}

void CFolderBrowser::onSelectionChanged(const QString& path)
{
    // Empty notifications are ignored, so the last real selection and its status text stay in
    // place.
    if (path.isEmpty())
        return;
    m_strSelectedPath = path;
    setStatusText(path);
}

int CFolderBrowser::DoModal()
{
    m_strSelectedPath = m_strInitialPath;

    QFileDialog dialog(m_pParent);
    // Qt's own dialog, so that the status line can follow the selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(m_strTitle);

    auto* status = new QLabel(&dialog);
    status->setObjectName(QStringLiteral("folderBrowserStatus"));
    status->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label goes in a new row below the dialog's grid and spans every column. Any other layout
    // just appends it, and with no layout it is not placed.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog.layout())
        dialog.layout()->addWidget(status);

    // These are valid only during exec. Both are cleared on return, before the stack dialog is
    // destroyed.
    m_pDialog = &dialog;
    m_pStatus = status;

    // A folder opens the dialog inside itself and is selected; any other path opens its parent
    // folder instead.
    if (!m_strInitialPath.isEmpty()) {
        const QFileInfo info(m_strInitialPath);
        dialog.setDirectory(info.isDir() ? m_strInitialPath : info.absolutePath());
        if (info.isDir())
            dialog.selectFile(m_strInitialPath);
    }
    setStatusText(m_strInitialPath);
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
                     [this](const QString& path) { onSelectionChanged(path); });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [this](const QString& path) { onSelectionChanged(path); });

    const int result = dialog.exec();
    // Read while the dialog still exists; only the first selected path is used.
    const QStringList chosen = dialog.selectedFiles();
    m_pDialog = nullptr;
    m_pStatus = nullptr;

    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        return IDCANCEL;
    m_strSelectedPath = chosen.first();
    return IDOK;
}
