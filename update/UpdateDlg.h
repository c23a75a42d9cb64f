#pragma once

#include "platform/PostedMessage.h"
#include "update/VersionCheckThread.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class CLinkLabel;
class CSkinButton;
class QLabel;

// "Check for Updates": runs a version check and shows its verdict, or shows a newer version that
// is already known, with the link to the download page.
class CUpdateDlg : public QDialog {
    Q_OBJECT
public:
    // Template 216 and its controls.
    enum : int { IDD = 216, IDC_LINK = 1000, IDC_PROMPT = 1001, IDC_OUR_VERSION = 1005, IDC_NEW_VERSION = 1006,
                 IDC_VERDICT = 1007, IDOK_BUTTON = 1 };

    explicit CUpdateDlg(QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    // The control with a template id.
    QWidget* GetDlgItem(int id) const;
    // Data exchange: false shows m_strPrompt in control 1001, true reads it back.
    void UpdateData(bool saveAndValidate);
    // Ends the dialog's part in the check: no more verdicts reach it, and a check it started
    // is stopped and waited for. Runs when the dialog closes; safe to call more than once.
    void DestroyWindow();

    void done(int result) override;

    QString m_strPrompt;
    int m_bStartCheck = 0;         // 1: start a check when the dialog opens; 0: show m_nNewVersion
    VersionTriple m_nOurVersion;   // the running program's version
    VersionTriple m_nNewVersion;   // the published version
    std::unique_ptr<CVersionCheckThread> m_pThread;  // the check this dialog started

protected:
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    bool OnInitDialog();
    long OnVersionNewer(std::uintptr_t wParam, std::intptr_t lParam);
    long OnVersionLatest(std::uintptr_t wParam, std::intptr_t lParam);
    long OnVersionFailed(std::uintptr_t wParam, std::intptr_t lParam);
    void ShowItem(int id, bool show);
    void SetItemText(int id, const QString& text);

    CLinkLabel* m_link = nullptr;  // control 1000
    bool m_bInitialised = false;
    bool m_bDestroyed = false;
    platform::MessageReceiver m_receiver{this};
};

// Menu command "Check for New Version...": runs the dialog modally, with no parent, as a check
// the user asked for. Returns the dialog's result.
int RunCheckForNewVersion(const VersionTriple& own);

// The main window's answer to WM_VERSION_NEWER from its start-up check: runs the dialog modally
// with the newer version from the message.
int ShowNewerVersion(QWidget* parent, const VersionTriple& own, std::uintptr_t wParam, std::intptr_t lParam);
