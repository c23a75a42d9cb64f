/*
 * Builds the update dialog's fixed layout in code and drives it through a version check. The first
 * show runs OnInitDialog, which fills the link and texts, registers the dialog as the receiver of
 * verdicts, and either starts its own check with the link, verdict and new-version lines hidden,
 * or shows the version handed in. Verdicts arrive as posted messages through customEvent and
 * reveal or reword those lines. m_strPrompt reaches the screen only through UpdateData(false).
 * Closing, through done or the destructor, runs DestroyWindow.
 */
#include "update/UpdateDlg.h"

#include "res/Resource.h"
#include "res/Strings.h"
#include "ui/LinkLabel.h"
#include "ui/SkinButton.h"

#include <QColor>
#include <QLabel>

namespace {

const char kProductName[] = "Orbelin Tessaly";

// A string-table entry with the product name for its %s.
QString withProduct(unsigned id)
{
    // The table text is the format, so the entry must hold exactly one %s for the product name.
    return QString::asprintf(LoadString(id).toUtf8().constData(), kProductName);
}

// A string-table entry with a version for its %d.%d.%d.
QString withVersion(unsigned id, const VersionTriple& v)
{
    // The fields go in major, minor, build order, so version 2.5.7 turns "%d.%d.%d" into "2.5.7".
    return QString::asprintf(LoadString(id).toUtf8().constData(), v.major, v.minor, v.build);
}

QLabel* makeStatic(QWidget* parent, int id, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    // The id as text is the name GetDlgItem looks for; plain text keeps table strings from being
    // read as rich text.
    label->setObjectName(QString::number(id));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

}  // namespace

CUpdateDlg::CUpdateDlg(QWidget* parent) : QDialog(parent)
{
    // Template 216.
    setFixedSize(400, 200);
    makeStatic(this, IDC_PROMPT, QStringLiteral("VERSION PROMPT"), QRect(18, 14, 364, 20));
    makeStatic(this, IDC_OUR_VERSION, QStringLiteral("Your Version is:"), QRect(18, 46, 364, 20));
    makeStatic(this, IDC_NEW_VERSION, QStringLiteral("Current version is:"), QRect(18, 68, 364, 20));
    QLabel* verdict = makeStatic(this, IDC_VERDICT, QStringLiteral("A newer version is available."), QRect(18, 96, 364, 40));
    verdict->setWordWrap(true);
    verdict->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_link = new CLinkLabel(QStringLiteral("URL"), this);
    m_link->setObjectName(QString::number(IDC_LINK));
    m_link->setGeometry(18, 138, 364, 20);
    auto* ok = new CSkinButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDOK_BUTTON));
    ok->setGeometry(160, 166, 80, 26);
    ok->SubclassStyle(CSkinButton::BS_DEFPUSHBUTTON);
    ok->setDefault(true);
    ok->SetFlat(false);  // a plain dialog button, framed at all times
    // Accepting goes through done, which ends the dialog's part in the check before closing.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CUpdateDlg::~CUpdateDlg()
{
    // Covers a dialog destroyed without done having run; after done, the flag makes this call
    // return at once.
    DestroyWindow();
}

QWidget* CUpdateDlg::GetDlgItem(int id) const
{
    // findChild gives null for an unknown id and the callers use the result unchecked, so only ids
    // the constructor created may be passed.
    return findChild<QWidget*>(QString::number(id));
}

void CUpdateDlg::UpdateData(bool saveAndValidate)
{
    // Control 1001 is a QLabel made by makeStatic, so the cast holds.
    auto* prompt = static_cast<QLabel*>(GetDlgItem(IDC_PROMPT));
    if (saveAndValidate)
        m_strPrompt = prompt->text();
    else
        prompt->setText(m_strPrompt);
}

void CUpdateDlg::ShowItem(int id, bool show)
{
    GetDlgItem(id)->setVisible(show);
}

void CUpdateDlg::SetItemText(int id, const QString& text)
{
    static_cast<QLabel*>(GetDlgItem(id))->setText(text);
}

void CUpdateDlg::showEvent(QShowEvent* event)
{
    // showEvent can come again after a hide; the flag limits the set-up to the first show.
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

bool CUpdateDlg::OnInitDialog()
{
    const QString downloadPage = DownloadPageUrl();
    m_link->setText(downloadPage);
    m_link->Subclass();
    m_link->SetAutoSize(true);
    m_link->SetURL(downloadPage);
    m_link->SetLinkColors(QColor(100, 0, 0), QColor(20, 20, 255), QColor());

    // Takes over the single process-wide receiver, so a check already running, even one this
    // dialog did not start, now posts its verdict here.
    SetVersionNotifyWnd(this);

    // Only stored: the UpdateData(false) at the end puts it on screen.
    m_strPrompt = withProduct(IDS_VERSION_CHECKING);
    SetItemText(IDC_OUR_VERSION, withVersion(IDS_VERSION_YOURS, m_nOurVersion));
    SetItemText(IDC_VERDICT, LoadString(IDS_VERSION_NEWER));

    if (m_bStartCheck) {
        // The new-version, verdict and link lines stay hidden until a verdict reveals the ones it
        // needs; after a failure only the prompt changes.
        m_pThread = StartVersionCheck(this, m_nOurVersion);
        ShowItem(IDC_LINK, false);
        ShowItem(IDC_VERDICT, false);
        ShowItem(IDC_NEW_VERSION, false);
    } else {
        ShowItem(IDC_LINK, true);
        SetItemText(IDC_NEW_VERSION, withVersion(IDS_VERSION_CURRENT, m_nNewVersion));
    }

    setWindowTitle(withProduct(IDS_VERSION_CAPTION));
    UpdateData(false);
    return true;
}

void CUpdateDlg::customEvent(QEvent* event)
{
    // Null means the event is not a posted message, so it goes to the base class.
    const platform::MessageEvent* msg = platform::AsMessage(event);
    if (msg == nullptr) {
        QDialog::customEvent(event);
        return;
    }
    // A verdict that was on its way when the dialog closed is not shown.
    if (m_bDestroyed)
        return;
    // Message kinds other than the three verdicts are ignored.
    switch (msg->message) {
    case WM_VERSION_NEWER:
        OnVersionNewer(msg->wParam, msg->lParam);
        break;
    case WM_VERSION_LATEST:
        OnVersionLatest(msg->wParam, msg->lParam);
        break;
    case WM_VERSION_FAILED:
        OnVersionFailed(msg->wParam, msg->lParam);
        break;
    default:
        break;
    }
}

long CUpdateDlg::OnVersionNewer(std::uintptr_t wParam, std::intptr_t lParam)
{
    // The version is unpacked from the parameters: wParam 0x50002 with lParam 7 gives 2.5.7.
    m_nNewVersion = VersionFromMessage(wParam, lParam);
    ShowItem(IDC_LINK, true);
    ShowItem(IDC_VERDICT, true);
    ShowItem(IDC_NEW_VERSION, true);
    SetItemText(IDC_NEW_VERSION, withVersion(IDS_VERSION_CURRENT, m_nNewVersion));
    UpdateData(false);
    return 0;
}

long CUpdateDlg::OnVersionLatest(std::uintptr_t wParam, std::intptr_t lParam)
{
    m_nNewVersion = VersionFromMessage(wParam, lParam);
    SetItemText(IDC_VERDICT, LoadString(IDS_VERSION_LATEST));
    // Nothing newer to download, so the link is hidden while the verdict and version are shown.
    ShowItem(IDC_LINK, false);
    ShowItem(IDC_VERDICT, true);
    ShowItem(IDC_NEW_VERSION, true);
    SetItemText(IDC_NEW_VERSION, withVersion(IDS_VERSION_CURRENT, m_nNewVersion));
    UpdateData(false);
    return 0;
}

long CUpdateDlg::OnVersionFailed(std::uintptr_t, std::intptr_t)
{
    // Only the prompt changes; the lines hidden at start-up stay hidden.
    m_strPrompt = withProduct(IDS_VERSION_FAILED);
    UpdateData(false);
    return 0;
}

void CUpdateDlg::DestroyWindow()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    // Cleared before the thread is stopped, so a verdict not yet posted finds no receiver; one
    // already queued is dropped by the flag check in customEvent.
    SetVersionNotifyWnd(nullptr);
    if (m_pThread) {
        m_pThread->PostQuitMessage();
        m_pThread.reset();  // waits for the thread's end; the stop above makes that quick
    }
}

void CUpdateDlg::done(int result)
{
    DestroyWindow();
    QDialog::done(result);
}

int RunCheckForNewVersion(const VersionTriple& own)
{
    CUpdateDlg dlg(nullptr);
    // Set before exec, because OnInitDialog reads these fields on the first show.
    dlg.m_bStartCheck = 1;
    dlg.m_nOurVersion = own;
    return dlg.exec();
}

int ShowNewerVersion(QWidget* parent, const VersionTriple& own, std::uintptr_t wParam, std::intptr_t lParam)
{
    CUpdateDlg dlg(parent);
    dlg.m_bStartCheck = 0;
    dlg.m_nOurVersion = own;
    dlg.m_nNewVersion = VersionFromMessage(wParam, lParam);
    return dlg.exec();
}
