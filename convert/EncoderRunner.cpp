/*
 * Turns the encoder's status output into progress seconds for the conversion window, and prepares
 * the encoder's files. Each output chunk from the runner's redirect thread goes, under the window
 * lock, to the parser, which joins it to the unfinished line kept from the last chunk and reads
 * the last time value; a positive value is posted to the window. Free functions build the
 * encoder's arguments, choose an unused output name and rewrite an AVI's codec codes.
 */
#include "convert/EncoderRunner.h"

#include "app/PathUtils.h"
#include "platform/PostedMessage.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstring>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Last position of 'm' in text[0, length), or -1.
long lastM(const char* text, long length)
{
    for (long i = length - 1; i >= 0; --i)
        if (text[i] == 'm')
            return i;
    return -1;
}

// Reads the time value at k: plain seconds ("75.20") or hours:minutes:seconds
// ("00:01:15.20"). A clock form cut short by the chunk's end gives 0, since a part of it
// would be read as a wrong time.
int readTime(const char* text, long length, long k)
{
    if (k >= length || !isDigit(text[k]))
        return 0;
    long long value = 0;
    long i = k;
    while (i < length && isDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value*10+9 never leaves long long; more than INT_MAX gives
        // 0.
        if (value > INT_MAX)
            return 0;
        ++i;
    }
    if (i < length && text[i] == ':') {
        // hh:mm:ss needs ":mm:ss" complete after the hours.
        if (i + 5 >= length)
            return 0;
        const char* t = text + i;
        if (!isDigit(t[1]) || !isDigit(t[2]) || t[3] != ':' || !isDigit(t[4]) || !isDigit(t[5]))
            return 0;
        const long long minutes = (t[1] - '0') * 10 + (t[2] - '0');
        const long long seconds = (t[4] - '0') * 10 + (t[5] - '0');
        // "00:01:15.20" gives 0*3600 + 1*60 + 15 = 75; plain "75.20" stops at the dot, also 75;
        // fractions are dropped.
        value = value * 3600 + minutes * 60 + seconds;
        if (value > INT_MAX)
            return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

CEncoderRunner::~CEncoderRunner()
{
    Close();
}

void CEncoderRunner::SetProgressWindow(QObject* window)
{
    std::lock_guard lock(m_windowLock);
    // The same lock guards OnChildStdOutWrite, so the window swap and parser reset never
    // interleave with a chunk being parsed.
    m_pProgressWnd = window;
    m_parser.Reset();
}

int CProgressParser::LastCompleteTime(const char* text, std::size_t size)
{
    const long length = static_cast<long>(strnlen(text, size));
    // Backwards from the last place "time=" fits, so the latest status line wins.
    for (long pos = length - 5; pos >= 0; --pos) {
        if (std::memcmp(text + pos, "time=", 5) != 0)
            continue;
        long end = pos + 5;
        while (end < length && (isDigit(text[end]) || text[end] == ':' || text[end] == '.'))
            ++end;
        // Only a value followed by some other character is complete; one running to the end of the
        // text may be cut, so an earlier one is tried.
        if (end < length)
            return readTime(text, length, pos + 5);
    }
    return 0;
}

int CProgressParser::Feed(const char* text, std::size_t size)
{
    std::string all = m_carry;
    all.append(text, strnlen(text, size));
    // The carry keeps what follows the last line break, the unfinished line, so a time split
    // across chunks is read whole next time; it keeps at most its last 255 characters.
    const std::size_t lineBreak = all.find_last_of("\r\n");
    m_carry = lineBreak == std::string::npos ? all : all.substr(lineBreak + 1);
    if (m_carry.size() > 255)
        m_carry.erase(0, m_carry.size() - 255);
    const int seconds = CEncoderRunner::ParseProgress(all.data(), all.size());
    return seconds > 0 ? seconds : LastCompleteTime(all.data(), all.size());
}

int CEncoderRunner::ParseProgress(const char* text, std::size_t size)
{
    const long length = static_cast<long>(strnlen(text, size));
    const long p = lastM(text, length);
    // The value starts three characters after the 'm' of "time", past "e=".
    if (p <= 0)
        return 0;
    const char before = text[p - 1];
    if (before == 'a' || before == ' ') {
        // The chunk ends with the start of the next status line: go back to the time field.
        const long part = p - 1;
        const long q = lastM(text, part);
        if (q > 0 && text[q - 1] == 'i')
            return readTime(text, part, q + 3);
        return 0;
    }
    if (before == 'i') {
        // Fewer than seven characters after the 'm' give 0 here, and Feed falls back to the
        // complete-value scan.
        if (p >= length - 7)
            return 0;  // the value may still be cut short
        return readTime(text, length, p + 3);
    }
    return 0;
}

void CEncoderRunner::OnChildStdOutWrite(const char* text, std::size_t length)
{
    std::lock_guard lock(m_windowLock);
    const int seconds = m_parser.Feed(text, length);
    if (seconds <= 0)
        return;
    platform::PostMessage(m_pProgressWnd, kMsgConvertProgress, static_cast<std::uintptr_t>(seconds), 0);
}

void CEncoderRunner::OnChildStdErrWrite(const char*)
{
}

QStringList BuildEncoderCommand(const QString& encoderPath, const OutputSettings& s,
                                const QString& basePath, const QString& outputPath)
{
    QStringList args{encoderPath,
                     QStringLiteral("-y"),
                     QStringLiteral("-i"), basePath + QStringLiteral(".avi"),
                     QStringLiteral("-i"), basePath + QStringLiteral(".wav"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                     QStringLiteral("-vcodec"), s.videoCodec};
    // "Original" sends no -s, so the encoder keeps the input's frame size.
    if (s.frameSize != QLatin1String("Original"))
        args << QStringLiteral("-s") << s.frameSize;
    args << QStringLiteral("-b") << s.videoBitrate
         << QStringLiteral("-r") << s.frameRate
         << QStringLiteral("-acodec") << s.audioCodec
         << QStringLiteral("-ac") << s.audioChannels
         << QStringLiteral("-ab") << s.audioBitrate
         << QStringLiteral("-ar") << s.sampleRate
         << outputPath;
    return args;
}

QString MakeUniqueOutputPath(const QString& folder, const QString& name, const QString& extension)
{
    CreateDirectoryChain(folder);
    QString dir = folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    QString path;
    for (int i = 0; i < 1000000; ++i) {
        // "clip" with ".mp4" tries clip.mp4, then clip_001.mp4, clip_002.mp4 and so on; if all
        // million are taken, the last candidate is returned anyway.
        const QString candidate = i == 0 ? name : QStringLiteral("%1_%2").arg(name).arg(i, 3, 10, QLatin1Char('0'));
        path = dir + candidate + extension;
        const QFileInfo info(path);
        // A dangling link counts as taken too: the encoder would write through it.
        if (!info.exists() && !info.isSymLink())
            return path;
    }
    return path;
}

bool PatchMp43(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    const QByteArray head = f.read(192);
    // A RIFF AVI with the video stream header at 100 and its format at 164 is required; any other
    // layout is left untouched.
    if (head.size() < 192 || head.mid(0, 4) != "RIFF" || head.mid(8, 4) != "AVI " || head.mid(100, 4) != "strh" || head.mid(108, 4) != "vids" ||
        head.mid(164, 4) != "strf")
        return false;
    // Offset 112 is the stream header's handler code and 188 the compression code in the bitmap
    // header after "strf".
    return f.seek(112) && f.write("MP43", 4) == 4 && f.seek(188) && f.write("MP43", 4) == 4;
}
