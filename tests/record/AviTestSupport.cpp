/*
 * Helpers that let the recorder tests check AVI files from outside and feed them known pictures.
 * ProbeVideo and ProbePacketFlags run ffprobe, and DecodeFrameBgr runs ffmpeg, all through Run,
 * then parse the text or raw bytes the tool prints. MakeFrame builds synthetic bottom-up frames
 * whose colours and moving square the tests can look for in the decoded output.
 */
#include "tests/record/AviTestSupport.h"

#include "platform/AviFile.h"

#include <QProcess>

namespace tessaly::test {

namespace {

QByteArray Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A tool that cannot start, runs past two minutes, crashes or exits nonzero gives an empty
    // result, which the callers' checks then fail on. Only standard output is kept, so messages
    // that -v error lets through on standard error never reach the parsed text.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

}  // namespace

QMap<QString, QString> ProbeVideo(const QString& path)
{
    QByteArray out = Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                     "stream=codec_name,codec_tag_string,width,height,r_frame_rate,avg_frame_rate,"
                                     "nb_frames,nb_read_packets",
                                     "-of", "default=noprint_wrappers=1", path});
    QMap<QString, QString> facts;
    for (const QByteArray& line : out.split('\n')) {
        int eq = line.indexOf('=');
        // Lines without '=' or with an empty key are skipped. Only carriage returns are stripped
        // from values; they are not trimmed.
        if (eq > 0)
            facts.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).remove('\r'));  // "tga " keeps its space
    }
    return facts;
}

QStringList ProbePacketFlags(const QString& path)
{
    QByteArray out = Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
                                     "csv=p=0", path});
    QStringList flags;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            flags << QString::fromUtf8(line.trimmed());
    return flags;
}

QByteArray DecodeFrameBgr(const QString& path, int frame, int width, int height)
{
    // The comma in select=eq(n,frame) is escaped because ffmpeg's filter syntax separates filters
    // with commas. "-" sends the one raw bgr24 frame to standard output.
    QByteArray out = Run("ffmpeg", {"-v", "error", "-i", path, "-vf", QString("select=eq(n\\,%1)").arg(frame),
                                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    // Any other length counts as failure, including the empty output for a frame index past the
    // end; a 550x400 frame must be exactly 550*400*3 = 660000 bytes.
    return out.size() == width * height * 3 ? out : QByteArray();
}

std::vector<std::uint8_t> MakeFrame(int width, int height, int bitsPerPixel, int index)
{
    const int bytes = bitsPerPixel / 8;
    // DibFrameSize for a single row gives the padded row stride. Rows are laid out bottom-up, so
    // picture row y is stored at buffer row height-1-y.
    const int stride = int(platform::DibFrameSize(width, 1, bitsPerPixel));
    std::vector<std::uint8_t> frame(std::size_t(stride) * height, 0);
    const int square = 40;
    // The square's corner moves 7 pixels right and 3 down per index and wraps so the 40-pixel
    // square stays inside the width and the top half; for index 2 it sits at (14, 6). Both
    // divisors must be positive, so width must exceed 40 and height/2 must exceed 40.
    const int sx = (index * 7) % (width - square);
    const int sy = (index * 3) % (height / 2 - square);
    for (int y = 0; y < height; ++y) {  // y counts from the top of the picture
        std::uint8_t* row = frame.data() + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t b = 0, g = 0, r = 0;
            if (y < height / 2)
                r = 220;
            else
                b = 220;
            // Green stays below 48, faint next to the 220 of red or blue, so it does not upset
            // checks on those channels.
            g = std::uint8_t(((x * x + 3 * y * y) / 7 + index * 5) % 48);  // a texture that moves
            if (x >= sx && x < sx + square && y >= sy && y < sy + square)
                b = g = r = 128;
            std::uint8_t* px = row + x * bytes;
            px[0] = b;
            px[1] = g;
            px[2] = r;
            if (bytes == 4)
                px[3] = 255;
        }
    }
    return frame;
}

}  // namespace tessaly::test
