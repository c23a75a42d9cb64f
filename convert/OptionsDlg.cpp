/*
 * Builds the options page by hand and keeps its settings in public fields that the rest of the
 * program reads and writes. Each control's object name is its decimal template id, so GetDlgItem
 * finds it by number. Create must run once before any control exists. Until then UpdateData does
 * nothing and the fields are the only store. Afterwards UpdateData(true) copies the controls into
 * the fields and UpdateData(false) shows the fields in the controls. GetOutputSettings, the
 * profile handler and the folder handlers all start by reading the controls, so unsaved edits
 * count. The capture getters and setters mirror three values of the process-wide CaptureSettings
 * record.
 */
#include "convert/OptionsDlg.h"

#include <algorithm>

#include <QFileDialog>  // before FolderBrowser.h, whose QPointer needs the class

#include "app/PathUtils.h"
#include "platform/FileManager.h"
#include "record/CaptureSettings.h"
#include "record/CodecChooserDlg.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "ui/FolderBrowser.h"
#include "ui/SkinButton.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>

namespace {

// Default for the page's copy of the compressor code, set by the constructor. Any call to
// GetCompressorFourcc replaces it with the process-wide value.
constexpr std::uint32_t kFourccXvid = platform::MakeFourcc('X', 'V', 'I', 'D');

// The one profile and what choosing it sets.
const char kProfileName[] = "AVI Movie(*.avi)";

// The object name carries the id so GetDlgItem can find the combo. Items are added in the order
// given, so index 0 is the first string.
QComboBox* makeCombo(QWidget* parent, int id, bool editable, const QStringList& items, const QRect& geometry)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->setEditable(editable);
    combo->addItems(items);
    combo->setCurrentIndex(-1);  // a drop-down list shows nothing until a field selects an item
    combo->setGeometry(geometry);
    return combo;
}

// Read-only edit controls serve as labels, so their texts can follow the language.
QLineEdit* makeLabel(QWidget* parent, int id, unsigned stringId, const QRect& geometry, bool centred = false)
{
    // Gets the same id naming as every other control. With no focus and no frame, the edit acts as
    // static text whose content comes from the string table.
    auto* label = new QLineEdit(parent);
    label->setObjectName(QString::number(id));
    label->setReadOnly(true);
    label->setFrame(false);
    label->setFocusPolicy(Qt::NoFocus);
    // A read-only edit shows the face colour, as the desktop draws read-only fields.
    QPalette pal = label->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    label->setPalette(pal);
    label->setText(LoadString(stringId));
    if (centred)
        label->setAlignment(Qt::AlignCenter);
    label->setGeometry(geometry);
    return label;
}

// White text with no filled background, drawn straight over the panel's background.
QLabel* makeWhiteStatic(QWidget* parent, int id, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0xFF));
    label->setPalette(pal);
    label->setAutoFillBackground(false);
    label->setGeometry(geometry);
    return label;
}

// With auto-default off, a focused button never becomes the default, so Enter cannot click it.
CSkinButton* makeButton(QWidget* parent, int id, const QString& text, const QRect& geometry)
{
    auto* button = new CSkinButton(text, parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    button->setGeometry(geometry);
    return button;
}

// The first item that begins with the text (ignoring case) is selected; otherwise an editable
// combo shows the text as typed and a drop-down list keeps what it showed.
void showInCombo(QComboBox* combo, const QString& text)
{
    // Takes the first prefix match in item order. A stored "128" selects "128k", and "1000"
    // selects "1000k". An empty text matches the first item, since every string begins with the
    // empty string.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // The index is cleared first so the typed text does not stay paired with an old selection. A
    // drop-down list is left as it was.
    if (combo->isEditable()) {
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

}  // namespace

// Only the fields get their defaults here. No control exists until Create, so UpdateData called in
// between leaves these values untouched.
COptionsDlg::COptionsDlg(QWidget* parent)
    : QDialog(parent),
      m_strExtension(QStringLiteral(".avi")),
      m_strOutputFolder(DefaultOutputFolder()),
      m_strFrameSize(QStringLiteral("Original")),
      m_strVideoBitrate(QStringLiteral("1000")),
      m_strFrameRate(QStringLiteral("20")),
      m_nProfileIndex(0),
      m_strVideoCodec(QStringLiteral("msmpeg4v2")),
      m_strAudioCodec(QStringLiteral("mp2")),
      m_strAudioBitrate(QStringLiteral("128")),
      m_strSampleRate(QStringLiteral("48000")),
      m_strAudioChannels(QStringLiteral("2")),
      m_nCompressorFourcc(kFourccXvid)
{
}

COptionsDlg::~COptionsDlg() = default;

// The folder comes from Qt's writable documents location plus a fixed subfolder. It is not created
// here; ValidateOutputFolder creates it.
QString COptionsDlg::DefaultOutputFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Orbelin");
}

// Searches the page's children by the decimal id string. Before Create no control has that name,
// so the result is null.
QWidget* COptionsDlg::GetDlgItem(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

// Guarded so a second call builds no second set of controls. The flag is set first because
// UpdateData, reached through OnInitDialog, checks it.
void COptionsDlg::Create()
{
    if (m_bCreated)
        return;
    m_bCreated = true;

    // A child page of the panel, not a window of its own (QDialog makes itself one).
    if (parentWidget() != nullptr)
        setWindowFlags(Qt::Widget);
    // Template 219. The page has no background of its own: the panel's shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // All geometry below is in fixed pixels inside this 520 by 330 area.
    resize(520, 330);

    // The caption keeps the widget font but is bold and 1.25 times its point size.
    QLabel* caption = makeWhiteStatic(this, IDC_CAPTION, QStringLiteral("Tessaly Options"), QRect(20, 10, 300, 24));
    QFont big = caption->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    caption->setFont(big);
    makeWhiteStatic(this, IDC_CODEC_TEXT, QStringLiteral("Choose codec for flash video recording :"),
                    QRect(20, 46, 290, 24));
    m_btnCodec = makeButton(this, IDC_CODEC_BUTTON, QStringLiteral("Codec for recording"), QRect(320, 44, 170, 28));

    makeLabel(this, IDC_FOLDER_LABEL, IDS_LABEL_OUTPUT_FOLDER, QRect(20, 88, 100, 24));
    m_editFolder = new QLineEdit(this);
    m_editFolder->setObjectName(QString::number(IDC_FOLDER));
    m_editFolder->setGeometry(120, 88, 300, 24);
    m_btnBrowse = makeButton(this, IDC_BROWSE, QStringLiteral("..."), QRect(426, 88, 30, 24));
    // This button starts with empty text. OnInitDialog gives it an icon and a tooltip.
    m_btnOpenFolder = makeButton(this, IDC_OPEN_FOLDER, QString(), QRect(460, 88, 30, 24));

    makeLabel(this, IDC_PROFILE_LABEL, IDS_LABEL_PROFILE, QRect(20, 124, 100, 24));
    m_cbProfile = makeCombo(this, IDC_PROFILE, false, {QString::fromLatin1(kProfileName)}, QRect(120, 124, 200, 24));
    // Live recording follows the wall clock; frame-exact steps the movie offline, every frame
    // with its own sound.
    m_cbRecordingMode = makeCombo(this, IDC_RECORDING_MODE, false, {QStringLiteral("live recording"), QStringLiteral("frame-exact")},
                                  QRect(340, 124, 150, 24));

    makeLabel(this, IDC_VIDEO_PARAMS, IDS_LABEL_VIDEO_PARAMS, QRect(20, 166, 230, 24), true);
    makeLabel(this, IDC_AUDIO_PARAMS, IDS_LABEL_AUDIO_PARAMS, QRect(270, 166, 230, 24), true);

    // Vertical positions of the four parameter rows. The video column on the left and the audio
    // column on the right share them, so the rows line up.
    const int rows[] = {198, 232, 266, 300};
    makeLabel(this, IDC_VCODEC_LABEL, IDS_LABEL_CODEC, QRect(20, rows[0], 80, 24));
    m_cbVideoCodec = makeCombo(this, IDC_VCODEC, false, {"msmpeg4v2", "msmpeg4"}, QRect(100, rows[0], 150, 24));
    makeLabel(this, IDC_SIZE_LABEL, IDS_LABEL_SIZE, QRect(20, rows[1], 80, 24));
    m_cbFrameSize = makeCombo(this, IDC_SIZE, true,
                              {"Original", "128x96", "176x144", "320x240", "352x240", "368x208", "720x480", "760x576"},
                              QRect(100, rows[1], 150, 24));
    makeLabel(this, IDC_VBITRATE_LABEL, IDS_LABEL_BITRATE, QRect(20, rows[2], 80, 24));
    m_cbVideoBitrate = makeCombo(this, IDC_VBITRATE, true,
                                 {"128k", "216k", "384k", "512k", "1000k", "1152k", "2000k", "2500k"},
                                 QRect(100, rows[2], 150, 24));
    makeLabel(this, IDC_FPS_LABEL, IDS_LABEL_FPS, QRect(20, rows[3], 80, 24));
    m_cbFrameRate = makeCombo(this, IDC_FPS, true, {"10", "15", "25", "29.97", "30"}, QRect(100, rows[3], 150, 24));

    makeLabel(this, IDC_ACODEC_LABEL, IDS_LABEL_CODEC, QRect(270, rows[0], 90, 24));
    m_cbAudioCodec = makeCombo(this, IDC_ACODEC, false, {"aac", "ac3", "mp2"}, QRect(360, rows[0], 140, 24));
    makeLabel(this, IDC_CHANNELS_LABEL, IDS_LABEL_CHANNEL, QRect(270, rows[1], 90, 24));
    m_cbChannels = makeCombo(this, IDC_CHANNELS, false, {"2", "1"}, QRect(360, rows[1], 140, 24));
    makeLabel(this, IDC_ABITRATE_LABEL, IDS_LABEL_BITRATE, QRect(270, rows[2], 90, 24));
    m_cbAudioBitrate = makeCombo(this, IDC_ABITRATE, true, {"128k", "112k", "96k", "64k", "48k", "32k", "12k"},
                                 QRect(360, rows[2], 140, 24));
    makeLabel(this, IDC_SAMPLERATE_LABEL, IDS_LABEL_SAMPLE_RATE, QRect(270, rows[3], 90, 24));
    m_cbSampleRate = makeCombo(this, IDC_SAMPLERATE, true, {"8000", "11025", "22050", "44100"},
                               QRect(360, rows[3], 140, 24));

    // activated fires only on a user's choice, not on setCurrentIndex. UpdateData(false) inside
    // the handler therefore cannot call the handler again.
    connect(m_cbProfile, &QComboBox::activated, this, [this] { OnProfileChanged(); });
    connect(m_btnCodec, &QPushButton::clicked, this, [this] { OnCodecButton(); });
    connect(m_btnBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_btnOpenFolder, &QPushButton::clicked, this, [this] { OnOpenFolder(); });

    // Runs after every control exists, because UpdateData(false) and the button styling use the
    // member pointers.
    OnInitDialog();
    // A page of the panel is visible with it (a child dialog starts hidden).
    if (parentWidget() != nullptr)
        show();
}

// Shows the stored fields first, then applies the skin button styling, the icon and the tooltips.
void COptionsDlg::OnInitDialog()
{
    UpdateData(false);
    m_btnCodec->SetFlat(false, true);
    m_btnOpenFolder->SetFlat(false, true);
    m_btnBrowse->SetFlat(false, true);
    m_btnOpenFolder->SetIcon(IDI_OPEN_FOLDER, 0);
    m_btnOpenFolder->SetTooltipText(IDS_TIP_OPEN_OUTPUT, true);
    m_btnBrowse->SetTooltipText(IDS_TIP_BROWSE_OUTPUT, true);
}

void COptionsDlg::UpdateData(bool save)
{
    // Before Create the control pointers are null, so both directions return without touching the
    // fields.
    if (!m_bCreated)
        return;
    // Output folder, frame size, video bitrate, frame rate, profile, video codec, audio codec,
    // audio bitrate, sample rate, channels.
    if (save) {
        m_strOutputFolder = m_editFolder->text();
        m_strFrameSize = m_cbFrameSize->currentText();
        m_strVideoBitrate = m_cbVideoBitrate->currentText();
        m_strFrameRate = m_cbFrameRate->currentText();
        // The index is stored raw, so -1 (no selection) reaches profileIndex in OutputSettings.
        m_nProfileIndex = m_cbProfile->currentIndex();
        m_strVideoCodec = m_cbVideoCodec->currentText();
        m_strAudioCodec = m_cbAudioCodec->currentText();
        m_strAudioBitrate = m_cbAudioBitrate->currentText();
        m_strSampleRate = m_cbSampleRate->currentText();
        m_strAudioChannels = m_cbChannels->currentText();
        // A list with no selection (-1) is stored as live recording.
        m_nRecordingMode = std::max(0, m_cbRecordingMode->currentIndex());
        return;
    }
    m_editFolder->setText(m_strOutputFolder);
    showInCombo(m_cbFrameSize, m_strFrameSize);
    showInCombo(m_cbVideoBitrate, m_strVideoBitrate);
    showInCombo(m_cbFrameRate, m_strFrameRate);
    // An index outside the list shows no selection instead of picking an item.
    m_cbProfile->setCurrentIndex(m_nProfileIndex >= 0 && m_nProfileIndex < m_cbProfile->count() ? m_nProfileIndex : -1);
    showInCombo(m_cbVideoCodec, m_strVideoCodec);
    showInCombo(m_cbAudioCodec, m_strAudioCodec);
    showInCombo(m_cbAudioBitrate, m_strAudioBitrate);
    showInCombo(m_cbSampleRate, m_strSampleRate);
    showInCombo(m_cbChannels, m_strAudioChannels);
    // Any stored value other than frame-exact shows as live recording.
    m_cbRecordingMode->setCurrentIndex(m_nRecordingMode == kFrameExact ? kFrameExact : kLiveRecording);
}

// Reads the controls first so edits not yet saved are included. Before Create the copy holds the
// constructor's or start-up's values.
OutputSettings COptionsDlg::GetOutputSettings()
{
    UpdateData(true);
    OutputSettings s;
    s.profileIndex = m_nProfileIndex;
    s.outputFolder = m_strOutputFolder;
    s.videoCodec = m_strVideoCodec;
    s.frameSize = m_strFrameSize;
    s.frameRate = m_strFrameRate;
    s.videoBitrate = m_strVideoBitrate;
    s.audioCodec = m_strAudioCodec;
    s.audioBitrate = m_strAudioBitrate;
    s.audioChannels = m_strAudioChannels;
    s.sampleRate = m_strSampleRate;
    s.extension = m_strExtension;
    // The mode is handed on as a flag, so any value other than frame-exact means live recording.
    s.frameExact = m_nRecordingMode == kFrameExact;
    return s;
}

// Choosing profile 0 overwrites every field with that profile's values, then shows them. The frame
// rate "20" and sample rate "48000" match no list item, so their editable combos show the text as
// typed. The audio bitrate "128" selects "128k". Any other index is pulled back to 0 without
// changing the other fields.
void COptionsDlg::OnProfileChanged()
{
    UpdateData(true);
    if (m_nProfileIndex == 0) {
        m_strVideoCodec = QStringLiteral("msmpeg4v2");
        m_strFrameSize = QStringLiteral("Original");
        m_strVideoBitrate = QStringLiteral("1000k");
        m_strFrameRate = QStringLiteral("20");
        m_strAudioCodec = QStringLiteral("mp2");
        m_strAudioChannels = QStringLiteral("2");
        m_strAudioBitrate = QStringLiteral("128");
        m_strSampleRate = QStringLiteral("48000");
        m_strExtension = QStringLiteral(".avi");
    } else {
        m_nProfileIndex = 0;
    }
    UpdateData(false);
}

// Reads the control, cleans the path, and shows the cleaned text before creating the folder, so
// the page shows the folder that is made. For example, a field holding only spaces becomes
// DefaultOutputFolder(). The result of the folder creation is not checked, and 1 is returned in
// every case.
int COptionsDlg::ValidateOutputFolder()
{
    UpdateData(true);
    m_strOutputFolder = m_strOutputFolder.trimmed();
    if (m_strOutputFolder.isEmpty())
        m_strOutputFolder = DefaultOutputFolder();
    MakeValidPath(m_strOutputFolder, u'-', true);
    UpdateData(false);
    CreateDirectoryChain(m_strOutputFolder);
    return 1;
}

void COptionsDlg::OnBrowse()
{
    // Cleaning and creating the folder first means the browser opens on a folder that exists.
    ValidateOutputFolder();
    CFolderBrowser browser(m_strOutputFolder, LoadString(IDS_CHOOSE_OUTPUT_FOLDER), 0, nullptr);
    if (browser.DoModal() != CFolderBrowser::IDOK)
        return;
    m_strOutputFolder = browser.GetSelectedPath();
    // The chosen path must reach the control before ValidateOutputFolder runs. Its first step,
    // UpdateData(true), would otherwise replace the path with the control's old text.
    UpdateData(false);
    ValidateOutputFolder();
}

void COptionsDlg::OnOpenFolder()
{
    ValidateOutputFolder();
    // Calls the folder creation again right before opening, so the folder exists when it is shown.
    CreateDirectoryChain(m_strOutputFolder);
    platform::OpenFolder(m_strOutputFolder);
}

void COptionsDlg::keyPressEvent(QKeyEvent* event)
{
    // The page never closes itself: Enter and Escape do nothing here.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting the key stops it from reaching QDialog's handling, which would call accept or
        // reject.
        event->accept();
        return;
    default:
        // Every other key keeps the dialog's normal handling.
        QDialog::keyPressEvent(event);
    }
}

// Capture values: the page keeps copies of the process-wide record's three values.

std::uint32_t COptionsDlg::GetCompressorFourcc()
{
    // Refreshing on each read keeps the page's copy equal to whatever last changed the
    // process-wide record.
    m_nCompressorFourcc = CaptureSettings.compressorFourcc;
    return m_nCompressorFourcc;
}

std::uint32_t COptionsDlg::GetQuality()
{
    m_nQuality = CaptureSettings.quality;
    return m_nQuality;
}

std::uint32_t COptionsDlg::GetFramesPerSecond()
{
    m_nFramesPerSecond = CaptureSettings.framesPerSecond;
    return m_nFramesPerSecond;
}

void COptionsDlg::SetCompressorFourcc(std::uint32_t fourcc)
{
    // Both copies are written, so a later getter returns the same value.
    m_nCompressorFourcc = fourcc;
    CaptureSettings.compressorFourcc = fourcc;
}

void COptionsDlg::SetQuality(std::uint32_t quality)
{
    m_nQuality = quality;
    CaptureSettings.quality = quality;
}

void COptionsDlg::SetFramesPerSecond(std::uint32_t framesPerSecond)
{
    m_nFramesPerSecond = framesPerSecond;
    CaptureSettings.framesPerSecond = framesPerSecond;
}

// The chooser runs modally with no parent. Once it closes, the three capture values are copied
// from the process-wide record into the page's fields.
void COptionsDlg::OnCodecButton()
{
    CCodecChooserDlg chooser(nullptr);
    chooser.exec();
    GetCompressorFourcc();
    GetQuality();
    GetFramesPerSecond();
}
