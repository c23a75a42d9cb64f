/*
 * Runs the codec chooser. The constructor lays out the widgets, the first show fills the
 * compressor list and sliders, and Close copies the choices into the global CaptureSettings. A
 * compressor is listed only when it accepts a test picture of the stage size at the screen's depth
 * and is not in the skip list. Config edits the selected compressor's options and keeps their text
 * as a pending state block with its FOURCC. SaveAndClose hands that block on.
 */
#include "record/CodecChooserDlg.h"

#include "platform/AviFile.h"
#include "record/CaptureSettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <new>

using platform::MakeFourcc;

namespace {

// Handlers that are left out of the list even when they accept the test picture.
constexpr std::uint32_t kSkipped[] = {MakeFourcc('c', 'v', 'i', 'd'), MakeFourcc('i', 'v', '4', '1'),
                                      MakeFourcc('i', 'y', 'u', 'v')};

template <class W>
W* Named(W* w, int id)
{
    // Each widget is named by the decimal text of its control ID, which is how GetDlgItem finds it
    // again.
    w->setObjectName(QString::number(id));
    return w;
}

}  // namespace

// Starts from the global settings; the widgets receive these values only on the first show.
CCodecChooserDlg::CCodecChooserDlg(QWidget* parent)
    : QDialog(parent),
      m_nFramesPerSecond(int(CaptureSettings.framesPerSecond)),
      m_nQuality(int(CaptureSettings.quality)),
      m_fccHandler(CaptureSettings.compressorFourcc)
{
    setWindowTitle(QStringLiteral("Choose video codec for flash screen recording"));

    auto* group = Named(new QGroupBox, IDC_GROUP);
    auto* grid = new QGridLayout(group);
    grid->addWidget(Named(new QLabel(QStringLiteral("Video Codec:")), IDC_CODEC_LABEL), 0, 0);
    m_pCodecList = Named(new QComboBox, IDC_CODEC_LIST);
    m_pCodecList->setMinimumWidth(300);
    // As many rows as the list can ever hold, since BuildCompressorList keeps at most
    // kMaxCompressors entries.
    m_pCodecList->setMaxVisibleItems(kMaxCompressors);
    grid->addWidget(m_pCodecList, 0, 1);
    m_pConfig = Named(new QPushButton(QStringLiteral("Config")), IDC_CONFIG);
    // Not auto-default, so Enter triggers Close, the default button, and not Config.
    m_pConfig->setAutoDefault(false);
    grid->addWidget(m_pConfig, 0, 2);

    grid->addWidget(Named(new QLabel(QStringLiteral("Quality:")), IDC_QUALITY_LABEL), 1, 0);
    m_pQuality = Named(new QSlider(Qt::Horizontal), IDC_QUALITY_SLIDER);
    grid->addWidget(m_pQuality, 1, 1);
    m_pQualityValue = Named(new QLabel, IDC_QUALITY_VALUE);
    m_pQualityValue->setMinimumWidth(40);
    grid->addWidget(m_pQualityValue, 1, 2);

    grid->addWidget(Named(new QLabel(QStringLiteral("Frames/Second:")), IDC_FPS_LABEL), 2, 0);
    m_pFps = Named(new QSlider(Qt::Horizontal), IDC_FPS_SLIDER);
    grid->addWidget(m_pFps, 2, 1);
    m_pFpsValue = Named(new QLabel, IDC_FPS_VALUE);
    grid->addWidget(m_pFpsValue, 2, 2);

    m_pClose = Named(new QPushButton(QStringLiteral("Close")), IDC_CLOSE);
    m_pClose->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pClose);
    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);

    connect(m_pConfig, &QPushButton::clicked, this, [this] { ConfigureCompressor(); });
    connect(m_pClose, &QPushButton::clicked, this, [this] { SaveAndClose(); });
}

CCodecChooserDlg::~CCodecChooserDlg() = default;

QWidget* CCodecChooserDlg::GetDlgItem(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

void CCodecChooserDlg::showEvent(QShowEvent* event)
{
    // showEvent runs on every show; the flag makes the list build, slider setup and signal
    // connections happen once per dialog object.
    if (!m_bInitialised) {
        m_bInitialised = true;
        FillCompressorList();
        InitSliders();
        // Connected only now, so that setting up the sliders does not count as a user's move.
        connect(m_pCodecList, &QComboBox::currentIndexChanged, this, [this] { OnSelChangeCompressor(); });
        connect(m_pQuality, &QSlider::valueChanged, this, [this] { OnHScroll(); });
        connect(m_pFps, &QSlider::valueChanged, this, [this] { OnHScroll(); });
    }
    QDialog::showEvent(event);
}

void CCodecChooserDlg::mousePressEvent(QMouseEvent* event)
{
    // A right click on the dialog's own area dismisses it without saving anything.
    if (event->button() == Qt::RightButton) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

int CCodecChooserDlg::ScreenDepth()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the query assumes 32 bits.
    int depth = screen ? screen->depth() : 32;
    // The recorder grabs 32-bit pictures whatever the screen: other depths ask about those.
    return depth == 24 || depth == 32 ? depth : 32;
}

std::unique_ptr<std::uint8_t[]> CCodecChooserDlg::AllocTestPicture(int width, int height, int depth, std::size_t* size)
{
    // A palette exists only for depths of 8 bits or less, e.g. 8 bits gives 256 entries of 4
    // bytes; 24 and 32 bits give none.
    std::size_t colours = depth <= 8 ? (std::size_t(1) << depth) : 0;
    std::size_t image = std::size_t(platform::DibFrameSize(width, height, depth));
    std::size_t total = sizeof(platform::BitmapInfoHeader) + colours * 4 + image;
    // Header, palette and pixels sit in one zero-filled block, so the test picture's pixels are
    // all zero bytes.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[total]());
    if (!block)
        return nullptr;
    platform::BitmapInfoHeader bih = platform::DibHeader(width, height, depth);
    // clrUsed records the palette length, which is 0 at 24 and 32 bits.
    bih.clrUsed = std::uint32_t(colours);
    std::memcpy(block.get(), &bih, sizeof bih);
    if (size)
        *size = total;
    return block;
}

std::unique_ptr<std::uint8_t[]> CCodecChooserDlg::MakeTestPicture(int width, int height)
{
    return AllocTestPicture(width, height, ScreenDepth(), nullptr);
}

void CCodecChooserDlg::BuildCompressorList()
{
    m_pCompressorList.reset();
    m_nCompressorCount = 0;
    // Without a test picture nothing can be asked: the list stays empty.
    std::unique_ptr<std::uint8_t[]> picture = MakeTestPicture(kTestPictureWidth, kTestPictureHeight);
    if (!picture)
        return;
    platform::BitmapInfoHeader bih;
    // Only the header is read back, copied out instead of cast; its width, height and depth are
    // what each compressor is asked about.
    std::memcpy(&bih, picture.get(), sizeof bih);

    // A fixed array of kMaxCompressors entries, so accepting compressors beyond that count are not
    // listed.
    m_pCompressorList.reset(new (std::nothrow) platform::CompressorInfo[kMaxCompressors]);
    if (!m_pCompressorList)
        return;
    platform::CompressorInfo info;
    // i runs over every installed compressor while m_nCompressorCount counts only those kept, so
    // skipped or refusing ones leave no gaps in the array.
    for (int i = 0; m_nCompressorCount < kMaxCompressors && platform::GetCompressorInfo(i, &info); ++i) {
        if (std::find(std::begin(kSkipped), std::end(kSkipped), info.handler) != std::end(kSkipped))
            continue;
        // Each compressor is opened only for the query and closed again at the end of the
        // iteration.
        auto compressor = platform::VideoCompressor::Open(info.handler);
        if (compressor && compressor->AcceptsPicture(bih.width, bih.height, bih.bitCount))
            m_pCompressorList[m_nCompressorCount++] = compressor->Info();
    }
}

void CCodecChooserDlg::FillCompressorList()
{
    BuildCompressorList();
    // Clearing and refilling the combo box emits no index change while this blocker lives.
    QSignalBlocker block(m_pCodecList);
    m_pCodecList->clear();
    int selection = -1;
    for (int i = 0; i < m_nCompressorCount; ++i) {
        m_pCodecList->addItem(QString::fromStdString(m_pCompressorList[i].description));
        if (m_pCompressorList[i].handler == m_fccHandler)
            selection = i;
    }
    // When the saved handler is not listed, the first listed compressor becomes the choice; with
    // an empty list the selection stays -1, which leaves the box empty and Config disabled.
    if (selection < 0 && m_nCompressorCount > 0) {
        selection = 0;
        m_fccHandler = m_pCompressorList[0].handler;
    }
    m_pCodecList->setCurrentIndex(selection);

    bool canConfigure = false;
    if (selection >= 0)
        if (auto c = platform::VideoCompressor::Open(m_pCompressorList[selection].handler))
            canConfigure = c->CanConfigure();
    m_pConfig->setEnabled(canConfigure);
}

void CCodecChooserDlg::InitSliders()
{
    m_pQuality->setRange(1, 100);
    // setValue clamps, e.g. a stored quality of 0 puts the slider at 1, while m_nQuality stays 0
    // until a slider moves.
    m_pQuality->setValue(m_nQuality);
    m_pFps->setRange(5, 25);
    m_pFps->setValue(m_nFramesPerSecond);
    // The stored numbers, even where the sliders had to clamp them.
    m_pQualityValue->setText(QString::asprintf("%d", m_nQuality));
    m_pFpsValue->setText(QString::asprintf("%d", m_nFramesPerSecond));
}

void CCodecChooserDlg::OnSelChangeCompressor()
{
    int sel = m_pCodecList->currentIndex();
    bool canConfigure = false;
    // The index is checked against the list, since the combo box reports -1 when empty.
    if (sel >= 0 && sel < m_nCompressorCount)
        if (auto c = platform::VideoCompressor::Open(m_pCompressorList[sel].handler))
            canConfigure = c->CanConfigure();
    m_pConfig->setEnabled(canConfigure);
}

void CCodecChooserDlg::OnHScroll()
{
    // A move of either slider reads both, so after any move both stored numbers follow the
    // sliders.
    m_nQuality = m_pQuality->value();
    m_nFramesPerSecond = m_pFps->value();
    m_pQualityValue->setText(QString::asprintf("%d", m_nQuality));
    m_pFpsValue->setText(QString::asprintf("%d", m_nFramesPerSecond));
}

void CCodecChooserDlg::ConfigureCompressor()
{
    int sel = m_pCodecList->currentIndex();
    if (sel < 0 || sel >= m_nCompressorCount)
        return;
    auto compressor = platform::VideoCompressor::Open(m_pCompressorList[sel].handler);
    if (!compressor)
        return;
    const std::uint32_t handler = compressor->Info().handler;
    // A state edited earlier in this dialog is restored only for the same compressor; one kept for
    // another handler is ignored and the editor starts from the defaults.
    if (m_fccState == handler && m_hState)
        compressor->SetState(m_hState.get(), m_nStateSize);
    // The state is read back whether the editor was accepted or not, since the result of Configure
    // is not used.
    compressor->Configure(this);

    // The state is the options text with its terminating zero.
    const std::string text = compressor->GetState();
    const std::size_t size = text.size() + 1;
    // The pending state is cleared before the allocation, so on failure nothing is pending and
    // m_fccState is 0.
    m_hState.reset();
    m_nStateSize = 0;
    m_fccState = 0;
    // One byte more than the text, e.g. 12 characters give a 13-byte block ending in the zero.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]());
    if (!block)
        return;
    std::memcpy(block.get(), text.c_str(), size);
    m_hState = std::move(block);
    m_nStateSize = std::uint32_t(size);
    m_fccState = handler;
}

void CCodecChooserDlg::SaveAndClose()
{
    int sel = m_pCodecList->currentIndex();
    // The handler comes from the opened compressor, so when it no longer opens the earlier
    // m_fccHandler is kept.
    if (sel >= 0 && sel < m_nCompressorCount)
        if (auto c = platform::VideoCompressor::Open(m_pCompressorList[sel].handler))
            m_fccHandler = c->Info().handler;

    CaptureSettings.compressorFourcc = m_fccHandler;
    CaptureSettings.quality = std::uint32_t(m_nQuality);
    CaptureSettings.framesPerSecond = std::uint32_t(m_nFramesPerSecond);
    // stateFourcc is set even when nothing was edited: m_fccState is then 0, and the previously
    // stored stateData stays in place.
    CaptureSettings.stateFourcc = m_fccState;

    if (m_hState) {
        // The old block is dropped first, so a failed allocation leaves no data and a stateSize of
        // 0, and the error box is shown.
        CaptureSettings.stateData.reset();
        CaptureSettings.stateSize = 0;
        StateBlock block = AllocStateBlock(m_nStateSize);
        if (block) {
            std::memcpy(block.get(), m_hState.get(), m_nStateSize);
            CaptureSettings.stateData = std::move(block);
            CaptureSettings.stateSize = m_nStateSize;
        } else {
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), QStringLiteral("ERROR"));
        }
        // The pending block is handed over once and then released, so a later Close from this
        // dialog does not hand it on again.
        m_hState.reset();
        m_nStateSize = 0;
    }
    accept();
}
