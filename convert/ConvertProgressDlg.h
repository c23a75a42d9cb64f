#pragma once

#include "convert/OutputSettings.h"
#include "offline/Converter.h"
#include "platform/PostedMessage.h"

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <thread>

class CImageButtonBar;

// The modal conversion window: runs the encoder on the recording's AVI and WAVE files, shows
// how far it got, lets the user cancel, and at the end shows the new file in the file manager
// or says that the conversion failed.
class CConvertProgressDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 91;
    static constexpr int kBarWidth = 168;

    // `basePath` is the scratch folder + recording name without extension.
    CConvertProgressDlg(const OutputSettings& settings, const QString& basePath, const QString& outputFolder,
                        const QString& outputName, int durationMs, QWidget* parent = nullptr);
    ~CConvertProgressDlg() override;

    // Frame-exact: the job converts this movie offline from its first frame instead of running
    // the encoder on a recording. A duration of 0 becomes the movie's own.
    void SetFrameExactMovie(const QString& moviePath);
    // How the output settings convert a movie frame by frame: their encoders, bitrates, sound
    // and frame size; every frame of the movie at its own rate.
    static offline::ConvertOptions FrameExactOptions(const OutputSettings& settings, const QString& moviePath,
                                                     const QString& outputPath);

    // The encoder the job runs; empty (the default) means "ffmpeg" beside the program.
    static void SetEncoderPath(const QString& path);
    static QString EncoderPath();

    // Pixels of the bar and the percentage shown for `progress` seconds of a recording of
    // `durationMs`; both 0 when there is nothing to show (no progress or no duration).
    static int BarPixels(int progress, int durationMs);
    static int Percent(int progress, int durationMs);

    int Progress() const { return m_nProgress; }
    // Valid once the window has closed.
    QString OutputPath() const { return m_strOutputPath; }
    bool Cancelled() const { return m_bCancelled; }

    void reject() override;  // Escape and closing the window cancel; the job closes it

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void OnInitDialog();
    void OnProgress(int seconds);
    void OnCancel(unsigned itemId);
    void OnJobEnded();
    void StopJob();
    static void JobThread(CConvertProgressDlg* dlg);

    QString m_strBasePath;
    QString m_strOutputFolder;
    QString m_strOutputName;
    QString m_strOutputPath;  // written by the job thread, read after it is joined
    QString m_strMoviePath;   // frame-exact only
    bool m_bFrameExactDone = false;  // job thread, read after join
    int m_nDuration;
    CImageButtonBar* m_pCancel = nullptr;  // control 1043, one item
    std::atomic<bool> m_bCancelled{false};
    int m_nProgress = 0;
    QPixmap m_bmpBackground;
    QPixmap m_bmpBar;

    std::thread m_jobThread;
    bool m_bEncoderStarted = false;  // job thread, read after join
    int m_nEncoderExit = -1;         // job thread, read after join
    bool m_bInitialised = false;
    bool m_bFinished = false;
    platform::MessageReceiver m_receiver{this};
};
