/*
 * Exercises CCodecChooserDlg, the dialog that lists video compressors and edits the global
 * CaptureSettings: compressor, quality, frames per second and a saved compressor state. Each test
 * shows a dialog, works its widgets by control id or with simulated keys and clicks, then checks
 * what the dialog kept. Close or Return accept and save, while Escape or a right click reject and
 * leave the settings as they were. Settings are reset before and after each test; the checks
 * expect the reset values to be XVID at quality 80 and 15 fps. The last test records a short file
 * with every listed compressor and probes it.
 */
#include "platform/CompressorOptionsDialog.h"
#include "record/AviWriter.h"
#include "record/CaptureSettings.h"
#include "record/CodecChooserDlg.h"
#include "tests/record/AviTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>

using namespace tessaly::test;
using platform::FourccToString;
using platform::MakeFourcc;

namespace {

constexpr std::uint32_t kXvid = MakeFourcc('X', 'V', 'I', 'D');

class CodecChooserTest : public ::testing::Test {
protected:
    // CaptureSettings is shared by every test and by the dialog, so resetting at both ends keeps
    // one test's saves out of the next.
    void SetUp() override { CaptureSettings.Reset(); }
    void TearDown() override { CaptureSettings.Reset(); }
};

template <class T>
T* Item(const CCodecChooserDlg& dlg, int id)
{
    // Finds a child control by its id; qobject_cast makes a wrong id or a wrong widget type come
    // back as a null pointer.
    return qobject_cast<T*>(dlg.GetDlgItem(id));
}

// A chooser whose test picture cannot be had.
class NoPictureChooser : public CCodecChooserDlg {
protected:
    // With no test picture the dialog lists no compressors, as NoTestPictureGivesAnEmptyList
    // checks; the size arguments are ignored.
    std::unique_ptr<std::uint8_t[]> MakeTestPicture(int, int) override { return nullptr; }
};

}  // namespace

TEST_F(CodecChooserTest, ListsAcceptingCompressorsAndSelectsTheStoredOne)
{
    CCodecChooserDlg dlg;
    dlg.show();
    // At least one compressor must be usable on this machine, and the list holds at most
    // kMaxCompressors.
    const int count = dlg.GetCompressorCount();
    ASSERT_GT(count, 0);
    EXPECT_LE(count, CCodecChooserDlg::kMaxCompressors);

    auto* list = Item<QComboBox>(dlg, CCodecChooserDlg::IDC_CODEC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), count);
    std::string shown;
    for (int i = 0; i < count; ++i) {
        const auto& info = dlg.GetCompressorList()[i];
        EXPECT_EQ(list->itemText(i).toStdString(), info.description);
        // These three FOURCCs never appear in the list.
        for (const char* skipped : {"cvid", "iv41", "iyuv"})
            EXPECT_NE(FourccToString(info.handler), skipped);
        shown += "  " + FourccToString(info.handler) + "  " + info.description + "\n";
    }
    // The list is printed so a run's log shows which compressors the chooser offered.
    std::printf("The chooser lists %d compressors:\n%s", count, shown.c_str());

    // The default selection is XVID, with Config enabled and the labels showing quality 80 and 15
    // fps.
    EXPECT_EQ(dlg.GetCompressorList()[list->currentIndex()].handler, kXvid);
    EXPECT_TRUE(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CONFIG)->isEnabled());
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_QUALITY_VALUE)->text(), "80");
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_FPS_VALUE)->text(), "15");
    EXPECT_EQ(dlg.windowTitle(), "Choose video codec for flash screen recording");
}

TEST_F(CodecChooserTest, UnknownFourccSelectsTheFirstAndCloseSavesIt)
{
    // A FOURCC that no listed compressor has makes the dialog fall back to the first entry, and
    // Close stores that entry's handler in place of the unknown one.
    CaptureSettings.compressorFourcc = MakeFourcc('Z', 'Z', 'Z', 'Z');
    CCodecChooserDlg dlg;
    dlg.show();
    ASSERT_GT(dlg.GetCompressorCount(), 0);
    EXPECT_EQ(Item<QComboBox>(dlg, CCodecChooserDlg::IDC_CODEC_LIST)->currentIndex(), 0);
    QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CLOSE), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(CaptureSettings.compressorFourcc, dlg.GetCompressorList()[0].handler);
}

TEST_F(CodecChooserTest, SlidersUpdateLabelsAndCloseSaves)
{
    CCodecChooserDlg dlg;
    dlg.show();
    auto* quality = Item<QSlider>(dlg, CCodecChooserDlg::IDC_QUALITY_SLIDER);
    auto* fps = Item<QSlider>(dlg, CCodecChooserDlg::IDC_FPS_SLIDER);
    // Quality runs 1 to 100 and frames per second 5 to 25.
    EXPECT_EQ(quality->minimum(), 1);
    EXPECT_EQ(quality->maximum(), 100);
    EXPECT_EQ(fps->minimum(), 5);
    EXPECT_EQ(fps->maximum(), 25);
    quality->setFocus();
    QTest::keyClick(quality, Qt::Key_End);  // a user's move: to 100
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_QUALITY_VALUE)->text(), "100");
    // A setValue from code updates the labels just as a key press does.
    quality->setValue(75);
    fps->setValue(20);
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_QUALITY_VALUE)->text(), "75");
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_FPS_VALUE)->text(), "20");
    QTest::keyClick(&dlg, Qt::Key_Return);  // Close is the default button
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(CaptureSettings.quality, 75u);
    EXPECT_EQ(CaptureSettings.framesPerSecond, 20u);
    EXPECT_EQ(CaptureSettings.compressorFourcc, kXvid);
    // stateFourcc stays 0 because Config was never pressed.
    EXPECT_EQ(CaptureSettings.stateFourcc, 0u);
}

TEST_F(CodecChooserTest, EscapeAndRightClickCancel)
{
    for (bool rightClick : {false, true}) {
        SCOPED_TRACE(rightClick ? "right click" : "Escape");
        CCodecChooserDlg dlg;
        dlg.show();
        Item<QSlider>(dlg, CCodecChooserDlg::IDC_QUALITY_SLIDER)->setValue(75);
        Item<QSlider>(dlg, CCodecChooserDlg::IDC_FPS_SLIDER)->setValue(20);
        auto* list = Item<QComboBox>(dlg, CCodecChooserDlg::IDC_CODEC_LIST);
        // Picks an entry other than the current one, so a cancel that saved would change the
        // stored FOURCC.
        list->setCurrentIndex(list->currentIndex() == 0 ? 1 : 0);
        // A right click inside the dialog at (2, 2) cancels just as Escape does.
        if (rightClick)
            QTest::mouseClick(&dlg, Qt::RightButton, {}, QPoint(2, 2));
        else
            QTest::keyClick(&dlg, Qt::Key_Escape);
        // Both ways reject and hide the dialog, and the settings keep their reset values despite
        // the moved sliders and list.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(CaptureSettings.quality, 80u);
        EXPECT_EQ(CaptureSettings.framesPerSecond, 15u);
        EXPECT_EQ(CaptureSettings.compressorFourcc, kXvid);
    }
}

TEST_F(CodecChooserTest, StoredValuesOutsideTheSliderRangesAreKept)
{
    CaptureSettings.quality = 150;
    CaptureSettings.framesPerSecond = 60;
    CCodecChooserDlg dlg;
    dlg.show();
    // Stored values beyond the ranges put the sliders at their nearest ends, 100 and 25, while the
    // labels show the stored 150 and 60.
    EXPECT_EQ(Item<QSlider>(dlg, CCodecChooserDlg::IDC_QUALITY_SLIDER)->value(), 100);
    EXPECT_EQ(Item<QSlider>(dlg, CCodecChooserDlg::IDC_FPS_SLIDER)->value(), 25);
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_QUALITY_VALUE)->text(), "150");
    EXPECT_EQ(Item<QLabel>(dlg, CCodecChooserDlg::IDC_FPS_VALUE)->text(), "60");
    // Closing without touching the sliders keeps 150 and 60, so the clamped slider positions are
    // not written back.
    QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CLOSE), Qt::LeftButton);
    EXPECT_EQ(CaptureSettings.quality, 150u);
    EXPECT_EQ(CaptureSettings.framesPerSecond, 60u);
}

TEST_F(CodecChooserTest, ConfigStoresTheCompressorStateAndALaterRunWithoutConfigClearsItsFourcc)
{
    {
        CCodecChooserDlg dlg;
        dlg.show();
        // Clicking Config opens the options dialog modally, and the click returns only once it
        // closes. This timer, set before the click, is what fills the dialog in: it finds it as
        // the active modal widget, sets mpeg_quant to 1 and accepts.
        QTimer::singleShot(50, [] {
            auto* options = dynamic_cast<platform::CompressorOptionsDialog*>(QApplication::activeModalWidget());
            if (!options) {
                ADD_FAILURE() << "no options dialog";
                return;
            }
            if (auto* quant = qobject_cast<QSpinBox*>(options->Editor("mpeg_quant")))
                quant->setValue(1);
            else
                ADD_FAILURE() << "no mpeg_quant editor";
            options->accept();
        });
        QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CONFIG), Qt::LeftButton);
        QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CLOSE), Qt::LeftButton);
    }
    // Accepting Config saved the state under the selected compressor's FOURCC. The data is the
    // option text with its terminating zero: 12 characters plus 1 = 13 bytes.
    EXPECT_EQ(CaptureSettings.stateFourcc, kXvid);
    ASSERT_NE(CaptureSettings.stateData, nullptr);
    const std::string text = "mpeg_quant=1";
    EXPECT_EQ(CaptureSettings.stateSize, text.size() + 1);
    EXPECT_EQ(std::memcmp(CaptureSettings.stateData.get(), text.c_str(), text.size() + 1), 0);

    // The saved state is what a writer gets; it must be valid for the compressor.
    auto compressor = platform::VideoCompressor::Open(kXvid);
    // The stored bytes go to a freshly opened XVID compressor, as they would to a writer, and read
    // back as the same text.
    EXPECT_TRUE(compressor->SetState(CaptureSettings.stateData.get(), CaptureSettings.stateSize));
    EXPECT_EQ(compressor->GetState(), text);

    {
        // A second dialog closed without Config sets stateFourcc back to 0; the stored data itself
        // is not checked here.
        CCodecChooserDlg dlg;
        dlg.show();
        QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CLOSE), Qt::LeftButton);
    }
    EXPECT_EQ(CaptureSettings.stateFourcc, 0u);
}

TEST_F(CodecChooserTest, TestPictureBlockSizes)
{
    std::size_t size = 0;
    // 32-bit picture: a 40-byte header, then 320*200*4 = 256000 bytes of pixels, with no colour
    // table.
    auto block = CCodecChooserDlg::AllocTestPicture(320, 200, 32, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 40u + 256000u);
    platform::BitmapInfoHeader bih;
    std::memcpy(&bih, block.get(), sizeof bih);
    EXPECT_EQ(bih.size, 40u);
    EXPECT_EQ(bih.width, 320);
    EXPECT_EQ(bih.height, 200);
    EXPECT_EQ(bih.bitCount, 32);
    EXPECT_EQ(bih.sizeImage, 256000u);
    EXPECT_EQ(bih.clrUsed, 0u);

    // 8-bit picture: the header, a 256-entry colour table of 1024 bytes, then 320*200 = 64000
    // pixel bytes.
    block = CCodecChooserDlg::AllocTestPicture(320, 200, 8, &size);
    EXPECT_EQ(size, 40u + 1024u + 64000u);
    std::memcpy(&bih, block.get(), sizeof bih);
    EXPECT_EQ(bih.clrUsed, 256u);
    EXPECT_EQ(bih.sizeImage, 64000u);
}

TEST_F(CodecChooserTest, NoTestPictureGivesAnEmptyList)
{
    NoPictureChooser dlg;
    dlg.show();
    EXPECT_EQ(dlg.GetCompressorCount(), 0);
    EXPECT_EQ(Item<QComboBox>(dlg, CCodecChooserDlg::IDC_CODEC_LIST)->count(), 0);
    // With an empty list Config is disabled, and clicking it anyway must not open anything that
    // would block the test.
    EXPECT_FALSE(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CONFIG)->isEnabled());
    QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CONFIG), Qt::LeftButton);
    QTest::mouseClick(Item<QPushButton>(dlg, CCodecChooserDlg::IDC_CLOSE), Qt::LeftButton);
    // Close still accepts, and the stored XVID is kept rather than replaced from the empty list.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(CaptureSettings.compressorFourcc, kXvid);
}

// Every compressor the chooser offers records a file that ffprobe reads with the frame count,
// rate and FOURCC asked for.
TEST_F(CodecChooserTest, EveryListedCompressorRecordsAReadableAvi)
{
    // Only ffprobe is needed here, since no frame is decoded.
    if (QStandardPaths::findExecutable("ffprobe").isEmpty())
        TESSALY_SKIP_OR_FAIL("ffprobe not installed");
    CCodecChooserDlg dlg;
    dlg.show();
    ASSERT_GT(dlg.GetCompressorCount(), 0);
    const QString dir = MakeTempDir("chooser");
    constexpr int kFrames = 20;

    // Each compressor records 20 frames of 550x400 at 32 bits, quality 80 and 15 fps, into its own
    // numbered file.
    for (int i = 0; i < dlg.GetCompressorCount(); ++i) {
        const auto& info = dlg.GetCompressorList()[i];
        const QString tag = QString::fromStdString(FourccToString(info.handler));
        SCOPED_TRACE(info.description);
        const std::string path = (dir + "/" + QString::number(i) + ".avi").toStdString();
        {
            CAviWriter w(path, info.handler, 80, 15);
            for (int n = 0; n < kFrames; ++n) {
                auto frame = MakeFrame(550, 400, 32, n);
                // The first failed frame is reported with the writer's text and ends that
                // compressor's recording; the frame counts below then show how short the file is.
                if (w.AppendFrame(550, 400, frame.data(), 32) != platform::kResultOk) { ADD_FAILURE() << w.GetLastErrorText(); break; }
            }
        }
        auto facts = ProbeVideo(QString::fromStdString(path));
        // The file's tag must be the FOURCC the writer was given, and every frame must be present
        // both in the stated count and as a packet.
        EXPECT_EQ(facts["codec_tag_string"], tag);
        EXPECT_EQ(facts["r_frame_rate"], "15/1");
        EXPECT_EQ(facts["nb_frames"], QString::number(kFrames));
        EXPECT_EQ(facts["nb_read_packets"], QString::number(kFrames));
        QFile::remove(QString::fromStdString(path));

    }
    QDir(dir).removeRecursively();
}
