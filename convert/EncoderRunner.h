#pragma once

#include "convert/ConsoleRunner.h"
#include "convert/OutputSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <mutex>
#include <string>

// Messages of the conversion job.
constexpr unsigned kMsgConvertProgress = 1324;  // wParam: whole seconds the encoder reached
constexpr unsigned kMsgConvertEnded = 1325;     // the encoder has ended or could not start
constexpr unsigned kMsgConvertCancel = 1225;    // WM_USER + 201, wParam: the clicked item (1)

// Follows the encoder's status output across chunks. A status line can be split anywhere by
// the chunking, and the encoder's closing summary ("muxing overhead") carries later 'm's than
// the last time field; so the unfinished line of one chunk is carried into the next, and when
// the status-line search finds nothing the last complete "time=" value counts.
class CProgressParser {
public:
    void Reset() { m_carry.clear(); }
    // Seconds reached according to this chunk (with what was carried), or 0.
    int Feed(const char* text, std::size_t length);

    // The last "time=" value in the text whose digits are followed by something else; 0 if none.
    static int LastCompleteTime(const char* text, std::size_t length);

private:
    std::string m_carry;
};

// Runs the encoder and turns the time field of its status lines into progress messages for
// the progress window. Its own diagnostic texts are dropped.
class CEncoderRunner : public CConsoleRunner {
public:
    ~CEncoderRunner() override;

    void SetProgressWindow(QObject* window);

    // Whole seconds of the last time field in one chunk of the encoder's output, or 0 when
    // the chunk gives none. Reads "time=75.20" and "time=00:01:15.20" alike.
    static int ParseProgress(const char* text, std::size_t length);

protected:
    void OnChildStdOutWrite(const char* text, std::size_t length) override;
    void OnChildStdErrWrite(const char* text) override;

private:
    CProgressParser m_parser;  // redirect thread only (reset before a run)
    std::mutex m_windowLock;
    QObject* m_pProgressWnd = nullptr;  // posted to only; PostMessage drops a dead target
};

// The argument vector that joins base + ".avi" and base + ".wav" into `outputPath`. Every
// setting is one argument as it stands, so text typed into a field cannot add options.
QStringList BuildEncoderCommand(const QString& encoderPath, const OutputSettings& settings,
                                const QString& basePath, const QString& outputPath);

// The first free path folder/name + extension, then folder/name_001 + extension and so on.
// Creates the folder. Counting goes on past 999, so an existing file is never chosen.
QString MakeUniqueOutputPath(const QString& folder, const QString& name, const QString& extension);

// Writes "MP43" as the video stream's handler (offset 112) and the bitmap header's
// compression (offset 188), only when the file has 'strh' with 'vids' and 'strf' at the
// places the encoder's AVI writer puts them. Returns true when the file was patched.
bool PatchMp43(const QString& path);
