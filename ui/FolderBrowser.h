#pragma once

#include <QPointer>
#include <QString>

#include <QFileDialog>
#include <QLabel>
class QWidget;

// A folder chooser: the desktop toolkit's folder dialog, showing the selected path as status
// text below the view while the user moves through the folders.
class CFolderBrowser {
public:
    enum : unsigned { BIF_RETURNONLYFSDIRS = 0x1, BIF_STATUSTEXT = 0x4 };
    enum : int { IDOK = 1, IDCANCEL = 2 };
    static constexpr int kStatusChars = 35;

    // Any of the three texts may be null: no initial folder, the default title.
    CFolderBrowser(const QString& initialPath = QString(), const QString& title = QString(), unsigned flags = 0,
                   QWidget* parent = nullptr);
    ~CFolderBrowser();
    CFolderBrowser(const CFolderBrowser&) = delete;
    CFolderBrowser& operator=(const CFolderBrowser&) = delete;

    // Runs the dialog modally: IDOK with the selected path set, or IDCANCEL.
    int DoModal();
    QString GetSelectedPath() const { return m_strSelectedPath; }
    QString GetTitle() const { return m_strTitle; }
    unsigned GetFlags() const { return m_nFlags; }

    // The dialog while DoModal runs, else null.
    QFileDialog* GetDialog() const { return m_pDialog; }
    // The status text currently shown (empty outside DoModal).
    QString GetStatusText() const;

    // A path as the status line shows it: longer than 35 characters, its first 35 and "...".
    static QString StatusText(const QString& path);

private:
    void setStatusText(const QString& path);
    void onSelectionChanged(const QString& path);

    QString m_strInitialPath;
    QString m_strSelectedPath;
    QString m_strTitle;
    unsigned m_nFlags;
    QPointer<QWidget> m_pParent;
    QPointer<QFileDialog> m_pDialog;
    QPointer<QLabel> m_pStatus;
};
