/*
 * Checks the video encoder wrapper over libavcodec: the installed compressors keyed by
 * four-character codes, which pictures each accepts, the saved option state and its round trip,
 * how a quality setting becomes a fixed quantiser or a bitrate in the opened codec context, and
 * the options dialog. Dialog tests arm OnNextModal before calling Configure, because Configure
 * shows the dialog modally and returns only once the timer callback has accepted or rejected it.
 */
#include "platform/CompressorOptionsDialog.h"
#include "platform/VideoCompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>

using namespace platform;

namespace {

constexpr std::uint32_t kXvid = MakeFourcc('X', 'V', 'I', 'D');
constexpr std::uint32_t kH264 = MakeFourcc('H', '2', '6', '4');

// Runs `body` on the options dialog that the next modal exec() shows; a dialog the body
// leaves open is cancelled, so that a failed check cannot hang the test.
void OnNextModal(std::function<void(CompressorOptionsDialog*)> body, int tries = 100)
{
    // The shot fires inside the modal dialog's own event loop, which is running by then.
    QTimer::singleShot(20, [body, tries] {
        auto* dlg = dynamic_cast<CompressorOptionsDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            // Retries every 20 ms up to tries more times, about two seconds at the default.
            if (tries > 0)
                OnNextModal(body, tries - 1);
            else
                ADD_FAILURE() << "no options dialog came up";
            return;
        }
        body(dlg);
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the options dialog was left open";
            dlg->reject();
        }
    });
}

}  // namespace

TEST(VideoCompressor, InstalledListHasXvidAsMpeg4AndUniqueHandlers)
{
    std::set<std::uint32_t> handlers;
    CompressorInfo info;
    int n = 0;
    // Lookups go up from 0 until one fails, leaving n as the count of listed compressors.
    for (; GetCompressorInfo(n, &info); ++n) {
        EXPECT_EQ(info.type, kCompressorTypeVideo);
        EXPECT_TRUE(handlers.insert(info.handler).second) << FourccToString(info.handler) << " listed twice";
        EXPECT_EQ(info.driver, "libavcodec");
    }
    // A negative index fails just as one past the end does.
    EXPECT_FALSE(GetCompressorInfo(-1, &info));
    ASSERT_GT(n, 0);
    auto xvid = VideoCompressor::Open(kXvid);
    ASSERT_NE(xvid, nullptr);
    EXPECT_EQ(xvid->Info().name, "mpeg4");
    EXPECT_EQ(FourccToString(kXvid), "XVID");
    EXPECT_EQ(VideoCompressor::Open(MakeFourcc('Z', 'Z', 'Z', 'Z')), nullptr);
}

TEST(VideoCompressor, AcceptsPictureFollowsTheEncoder)
{
    auto xvid = VideoCompressor::Open(kXvid);
    ASSERT_NE(xvid, nullptr);
    EXPECT_TRUE(xvid->AcceptsPicture(320, 200, 32));
    EXPECT_TRUE(xvid->AcceptsPicture(320, 200, 24));
    EXPECT_FALSE(xvid->AcceptsPicture(320, 200, 16));
    EXPECT_FALSE(xvid->AcceptsPicture(0, 200, 32));
    // MPEG-1 takes only its standard rates (not 5 or 15 frames per second); CineForm only
    // widths that are multiples of 16 (not the 550-pixel stage); AccuPak refuses a 550-pixel
    // width only when a frame comes.
    for (std::uint32_t handler : {MakeFourcc('m', 'p', 'g', '1'), MakeFourcc('C', 'F', 'H', 'D'), MakeFourcc('C', 'L', 'J', 'R')}) {
        // Compressors that are not installed are skipped.
        if (auto c = VideoCompressor::Open(handler)) {
            EXPECT_FALSE(c->AcceptsPicture(320, 200, 32)) << FourccToString(handler);
        }
    }
}

TEST(VideoCompressor, StateIsTheChangedOptionsAndRoundTrips)
{
    auto a = VideoCompressor::Open(kXvid);
    ASSERT_NE(a, nullptr);
    // The state holds only options changed from their defaults, so a fresh encoder gives an empty
    // string.
    EXPECT_EQ(a->GetState(), "");  // all defaults
    const std::string state = "mpeg_quant=1:motion_est=xone:mpv_flags=+naq";
    ASSERT_TRUE(a->SetState(state.data(), state.size()));
    const std::string saved = a->GetState();
    EXPECT_NE(saved.find("mpeg_quant=1"), std::string::npos) << saved;
    // The named value xone is saved as its number, 2.
    EXPECT_NE(saved.find("motion_est=2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("mpv_flags="), std::string::npos) << saved;

    auto b = VideoCompressor::Open(kXvid);
    std::string withZero = saved + '\0' + '\0';  // as kept in a zero-filled block
    // Trailing zero bytes are ignored, so a state read from a fixed-size block restores the same
    // options.
    ASSERT_TRUE(b->SetState(withZero.data(), withZero.size()));
    EXPECT_EQ(b->GetState(), saved);

    // A state the encoder does not know leaves the options as they were.
    const std::string bad = "no_such_option=3";
    EXPECT_FALSE(b->SetState(bad.data(), bad.size()));
    EXPECT_EQ(b->GetState(), saved);
    // An empty state means the defaults.
    EXPECT_TRUE(b->SetState("", 1));
    EXPECT_EQ(b->GetState(), "");
}

TEST(VideoCompressor, EncoderWithoutPrivateOptionsHasAnEmptyStateAndStillEncodes)
{
    auto zmbv = VideoCompressor::Open(MakeFourcc('Z', 'M', 'B', 'V'));
    if (!zmbv)
        GTEST_SKIP() << "no ZMBV encoder installed";
    EXPECT_FALSE(zmbv->CanConfigure());
    EXPECT_FALSE(zmbv->Configure(nullptr));
    EXPECT_EQ(zmbv->GetState(), "");
    EXPECT_TRUE(zmbv->SetState("", 1));
    EXPECT_FALSE(zmbv->SetState("level=3", 7));
    EXPECT_TRUE(zmbv->AcceptsPicture(320, 200, 32));
}

TEST(VideoCompressor, QualityMapsOntoQuantiserOrBitrate)
{
    // Quality maps downward onto quantisers: 10000 gives 1, 8000 gives 7, 0 gives 31.
    EXPECT_EQ(VideoCompressor::QuantiserForQuality(10000), 1);
    EXPECT_EQ(VideoCompressor::QuantiserForQuality(8000), 7);
    EXPECT_EQ(VideoCompressor::QuantiserForQuality(0), 31);
    // The bitrate also depends on size and rate, and rises with quality.
    EXPECT_LT(VideoCompressor::BitrateForQuality(2000, 550, 400, 15), VideoCompressor::BitrateForQuality(8000, 550, 400, 15));

    EncoderSettings s;
    s.width = 550;
    s.height = 400;
    s.rate = 15;
    s.quality = 8000;
    s.keyFrameEvery = 15;

    auto xvid = VideoCompressor::Open(kXvid);
    ASSERT_TRUE(xvid->HasFixedQuantiser());
    AVCodecContext* ctx = xvid->OpenEncoder(s);
    ASSERT_NE(ctx, nullptr);
    // With a fixed quantiser the context gets the quantiser flag and the quantiser as lambda, so 7
    // becomes FF_QP2LAMBDA times 7.
    EXPECT_TRUE(ctx->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(ctx->global_quality, FF_QP2LAMBDA * 7);
    EXPECT_EQ(ctx->gop_size, 15);
    EXPECT_EQ(ctx->codec_tag, kXvid);
    // The time base is one over the frame rate, 1/15 here.
    EXPECT_EQ(ctx->time_base.num, 1);
    EXPECT_EQ(ctx->time_base.den, 15);
    // The test frees the context it was handed.
    avcodec_free_context(&ctx);

    auto h264 = VideoCompressor::Open(kH264);
    if (!h264)
        GTEST_SKIP() << "no H.264 encoder installed";
    EXPECT_FALSE(h264->HasFixedQuantiser());
    ctx = h264->OpenEncoder(s);
    ASSERT_NE(ctx, nullptr);
    // An encoder without a fixed quantiser gets the quality as a bitrate instead.
    EXPECT_FALSE(ctx->flags & AV_CODEC_FLAG_QSCALE);
    EXPECT_EQ(ctx->bit_rate, VideoCompressor::BitrateForQuality(8000, 550, 400, 15));
    avcodec_free_context(&ctx);
}

TEST(CompressorOptionsDialog, EditsAreTypedAndOkStoresThem)
{
    auto xvid = VideoCompressor::Open(kXvid);
    ASSERT_TRUE(xvid->CanConfigure());

    OnNextModal([](CompressorOptionsDialog* dlg) {
        auto* quant = qobject_cast<QSpinBox*>(dlg->Editor("mpeg_quant"));
        ASSERT_NE(quant, nullptr);
        // An option taking only 0 or 1 here comes up as a spin box bounded to that range.
        EXPECT_EQ(quant->minimum(), 0);
        EXPECT_EQ(quant->maximum(), 1);
        quant->setValue(1);
        auto* motion = qobject_cast<QComboBox*>(dlg->Editor("motion_est"));
        ASSERT_NE(motion, nullptr);
        EXPECT_EQ(motion->currentText(), "epzs");
        motion->setCurrentIndex(motion->findText("xone"));
        auto* partitioning = qobject_cast<QCheckBox*>(dlg->Editor("data_partitioning"));
        ASSERT_NE(partitioning, nullptr);
        partitioning->setChecked(true);
        QWidget* flags = dlg->Editor("mpv_flags");
        ASSERT_NE(flags, nullptr);
        // A flags option is a group of check boxes, each named after its flag.
        auto* naq = flags->findChild<QCheckBox*>("naq");
        ASSERT_NE(naq, nullptr);
        naq->setChecked(true);
        dlg->accept();
    });
    // True means OK was pressed and the dialog's values were stored.
    EXPECT_TRUE(xvid->Configure(nullptr));
    std::string state = xvid->GetState();
    EXPECT_NE(state.find("mpeg_quant=1"), std::string::npos) << state;
    EXPECT_NE(state.find("motion_est=2"), std::string::npos) << state;
    EXPECT_NE(state.find("data_partitioning=true"), std::string::npos) << state;
    auto copy = VideoCompressor::Open(kXvid);
    ASSERT_TRUE(copy->SetState(state.data(), state.size()));
    EXPECT_EQ(copy->GetState(), state);
    EXPECT_NE(state.find("mpv_flags="), std::string::npos) << state;

    // Cancel keeps what was there.
    OnNextModal([](CompressorOptionsDialog* dlg) {
        qobject_cast<QSpinBox*>(dlg->Editor("mpeg_quant"))->setValue(0);
        dlg->reject();
    });
    EXPECT_FALSE(xvid->Configure(nullptr));
    EXPECT_EQ(xvid->GetState(), state);
}

// A value the option does not take keeps the dialog open with a message, and stores nothing.
TEST(CompressorOptionsDialog, InvalidValueIsRefused)
{
    auto h264 = VideoCompressor::Open(kH264);
    if (!h264)
        GTEST_SKIP() << "no H.264 encoder installed";
    bool sawMessage = false;
    bool stayedOpen = false;
    OnNextModal([&](CompressorOptionsDialog* dlg) {
        auto* params = qobject_cast<QLineEdit*>(dlg->Editor("x264-params"));
        ASSERT_NE(params, nullptr);
        params->setText("no-equals-sign");
        // The message box runs modally inside accept(), so closing it needs a timer armed before
        // accept is called.
        QTimer::singleShot(50, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                sawMessage = true;
                box->accept();
            }
        });
        dlg->accept();  // returns once the message is closed
        // Still visible means the refused value kept the dialog from closing.
        stayedOpen = dlg->isVisible();
        dlg->reject();
    });
    EXPECT_FALSE(h264->Configure(nullptr));
    EXPECT_TRUE(sawMessage);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(h264->GetState().find("x264-params"), std::string::npos) << h264->GetState();
}
