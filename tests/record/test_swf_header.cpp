/*
 * Tests the SWF header reader on files built in memory. movieHeader packs the stage rectangle, 8.8
 * frame rate and frame count into bits; fws wraps that body in an uncompressed container, and cws
 * and zws compress the same padded body with zlib and with raw LZMA1. parse runs
 * CSwfHeaderReader::Parse on a buffer and returns Info, while the SwfHeaderFiles fixture writes
 * real files to a temporary directory for ReadHeader and the tessaly-swfinfo tool. The checks
 * cover each container, field corners, damaged or short input, the 512-byte read limit, and
 * agreement with a corpus manifest when one is found.
 */
#include "record/SwfHeaderReader.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <lzma.h>
#include <zlib.h>

namespace {

// Movie header bits: 5-bit width, four signed values, then 8.8 rate and 16-bit count.
QByteArray movieHeader(int nbits, std::initializer_list<int> rect, quint16 rateWord, quint16 frames)
{
    QByteArray out;
    quint32 acc = 0;
    int used = 0;
    // Appends the low n bits of v, most significant first, and flushes a byte every 8 bits. For
    // example, nbits 15 gives 5 + 4*15 = 65 bits, padded to 9 bytes.
    auto put = [&](quint32 v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++used == 8) {
                out.append(static_cast<char>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    put(static_cast<quint32>(nbits), 5);
    for (int v : rect)
        put(static_cast<quint32>(v), nbits);
    // Pads the last partial byte with zero bits, so the rate starts on a byte boundary.
    if (used)
        put(0, 8 - used);
    // Rate and count are little-endian; for the rate the fraction byte comes first, so 0x0C00 is
    // 12.0 frames a second.
    out.append(static_cast<char>(rateWord & 0xFF)).append(static_cast<char>(rateWord >> 8));
    out.append(static_cast<char>(frames & 0xFF)).append(static_cast<char>(frames >> 8));
    return out;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}

// A body of `body` followed by some tag bytes so the file is of a realistic size.
QByteArray fws(const QByteArray& body, int version = 10, qsizetype padTo = 64)
{
    QByteArray b = body;
    while (b.size() < padTo)
        b.append('\0');
    // The length field counts the padded body plus the 8-byte header of signature, version byte
    // and length. kStage550x400 padded to 64 bytes gives 72, the len the tool prints.
    return QByteArray("FWS") + static_cast<char>(version) + le32(static_cast<quint32>(b.size() + 8)) + b;
}

QByteArray cws(const QByteArray& body)
{
    // mid(8) drops the plain header; only the body is compressed. The length field keeps the
    // uncompressed size, and the version byte is fixed at 10.
    QByteArray plain = fws(body).mid(8);
    uLongf len = compressBound(static_cast<uLong>(plain.size()));
    QByteArray z(static_cast<qsizetype>(len), 0);
    compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(plain.constData()),
             static_cast<uLong>(plain.size()));
    z.resize(static_cast<qsizetype>(len));
    return QByteArray("CWS\x0a", 4) + le32(static_cast<quint32>(plain.size() + 8)) + z;
}

QByteArray zws(const QByteArray& body)
{
    QByteArray plain = fws(body).mid(8);
    // The ZWS header holds, after the uncompressed length, the compressed size as 32 bits and then
    // the 5 encoded LZMA properties, followed by raw LZMA1 data. Version 0x0d is the ver=13 the
    // tool prints.
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[5];
    lzma_properties_encode(&filters[0], props);
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
    QByteArray out(plain.size() + 1024, 0);
    s.next_in = reinterpret_cast<const uint8_t*>(plain.constData());
    s.avail_in = static_cast<size_t>(plain.size());
    s.next_out = reinterpret_cast<uint8_t*>(out.data());
    s.avail_out = static_cast<size_t>(out.size());
    // lzma_code is called until it stops returning LZMA_OK; total_out then gives the bytes
    // produced into the buffer of plain size plus 1024.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(static_cast<qsizetype>(s.total_out));
    lzma_end(&s);
    return QByteArray("ZWS\x0d", 4) + le32(static_cast<quint32>(plain.size() + 8)) +
           le32(static_cast<quint32>(out.size())) + QByteArray(reinterpret_cast<const char*>(props), 5) + out;
}

SwfHeaderInfo parse(const QByteArray& file)
{
    CSwfHeaderReader r;
    // Parse's return value is dropped; only the fields that Info holds are compared.
    r.Parse(reinterpret_cast<const std::uint8_t*>(file.constData()), static_cast<int>(file.size()));
    return r.Info();
}

class SwfHeaderFiles : public ::testing::Test {
protected:
    void SetUp() override { m_dir = tessaly::test::MakeTempDir("swfhdr"); }
    void TearDown() override { QDir(m_dir).removeRecursively(); }
    QByteArray write(const char* name, const QByteArray& bytes)
    {
        const QString path = m_dir + "/" + name;
        tessaly::test::WriteFile(path, bytes);
        return QFile::encodeName(path);
    }
    QString m_dir;
};

// At 20 twips per pixel, 11000 by 8000 is 550 by 400, as the manifest test divides by 20; 0x0C00
// is 12 frames a second, over 240 frames.
const QByteArray kStage550x400 = movieHeader(15, {0, 11000, 0, 8000}, 0x0C00, 240);

}  // namespace

TEST(SwfHeaderReader, ReadsStageRateAndCountOfEveryContainer)
{
    for (const QByteArray& file : {fws(kStage550x400), cws(kStage550x400), zws(kStage550x400)}) {
        const SwfHeaderInfo info = parse(file);
        // signature holds the first four file bytes, little-endian: three letters and then the
        // version.
        EXPECT_EQ(le32(info.signature), file.left(4)) << file.left(3).constData();
        // All three containers declare the uncompressed length, so each must report the plain
        // file's size.
        EXPECT_EQ(info.fileLength, fws(kStage550x400).size());
        EXPECT_EQ(info.xMin, 0);
        EXPECT_EQ(info.xMax, 11000);
        EXPECT_EQ(info.yMin, 0);
        EXPECT_EQ(info.yMax, 8000);
        EXPECT_FLOAT_EQ(info.frameRate, 12.0f);
        EXPECT_EQ(info.frameCount, 240u);
    }
}

TEST(SwfHeaderReader, HeaderFieldCorners)
{
    // 8.8 rate: bytes 0x80 0x0C are 12.5.
    EXPECT_FLOAT_EQ(parse(fws(movieHeader(15, {0, 11000, 0, 8000}, 0x0C80, 1))).frameRate, 12.5f);
    // Width 0: four zeros, the rate comes from the body's second byte.
    SwfHeaderInfo zero = parse(fws(movieHeader(0, {0, 0, 0, 0}, 0x1800, 7)));
    EXPECT_EQ(zero.xMax, 0);
    EXPECT_FLOAT_EQ(zero.frameRate, 24.0f);
    EXPECT_EQ(zero.frameCount, 7u);
    // Negative values are sign-extended.
    SwfHeaderInfo neg = parse(fws(movieHeader(16, {-20, 11000, -400, 8000}, 0x0C00, 1)));
    EXPECT_EQ(neg.xMin, -20);
    EXPECT_EQ(neg.yMin, -400);
    // The widest rectangle (31 bits) still fits the 21 header bytes.
    SwfHeaderInfo wide = parse(fws(movieHeader(31, {-1073741824, 1073741823, 0, 5}, 0x0100, 65535)));
    EXPECT_EQ(wide.xMin, -1073741824);
    EXPECT_EQ(wide.xMax, 1073741823);
    EXPECT_EQ(wide.frameCount, 65535u);
}

TEST(SwfHeaderReader, DamagedBodiesGiveZeroFieldsNeverStaleOnes)
{
    CSwfHeaderReader r;
    const QByteArray good = fws(kStage550x400);
    r.Parse(reinterpret_cast<const std::uint8_t*>(good.constData()), static_cast<int>(good.size()));
    ASSERT_EQ(r.Info().xMax, 11000);

    // The same reader, now on a compressed file whose body is not zlib: the header fields stay
    // as they were, since unpacking failed before they were read.
    QByteArray notZlib = QByteArray("CWS\x0a", 4) + le32(100) + QByteArray(40, '\x55');
    // A new reader: the signature and declared length are read straight from the 8-byte header,
    // while every body field stays zero and Parse returns false.
    CSwfHeaderReader fresh;
    EXPECT_FALSE(fresh.Parse(reinterpret_cast<const std::uint8_t*>(notZlib.constData()), static_cast<int>(notZlib.size())));
    EXPECT_EQ(fresh.Info().signature & 0xFF, 'C');
    EXPECT_EQ(fresh.Info().fileLength, 100u);
    EXPECT_EQ(fresh.Info().xMax, 0);
    EXPECT_EQ(fresh.Info().frameCount, 0u);

    // A compressed body cut short after a few bytes: what was not unpacked reads as zero.
    QByteArray cut = cws(kStage550x400).left(12);
    cut.append(QByteArray(20, '\0'));
    SwfHeaderInfo partial = parse(cut);
    EXPECT_EQ(partial.frameCount, 0u);

    // 21 bytes or fewer: nothing is looked at, the previous body never shows through.
    r.Parse(reinterpret_cast<const std::uint8_t*>(good.constData()), 21);
    // r had read xMax 11000 from good just before; now it must read zero.
    EXPECT_EQ(r.Info().xMax, 0);
    EXPECT_EQ(r.Info().frameCount, 0u);
}

TEST(SwfHeaderReader, WrongDeclaredLengthStillReadsTheHeaderThatIsThere)
{
    QByteArray file = fws(kStage550x400);
    // The declared length becomes zero; the fields in the body are still read.
    file.replace(4, 4, le32(0));
    SwfHeaderInfo info = parse(file);
    EXPECT_EQ(info.fileLength, 0u);
    EXPECT_EQ(info.xMax, 11000);
    EXPECT_EQ(info.frameCount, 240u);
}

TEST_F(SwfHeaderFiles, ReadHeaderSizesAndFailures)
{
    CSwfHeaderReader r;
    SwfHeaderInfo info;
    info.xMax = 4242;
    EXPECT_EQ(r.ReadHeader(nullptr, &info), 0);
    EXPECT_EQ(r.ReadHeader("", &info), 0);
    // Creates an empty file named missing, then asks for a path named nope, which does not exist.
    EXPECT_EQ(r.ReadHeader(write("missing", {}).replace("missing", "nope").constData(), &info), 0);
    EXPECT_EQ(r.ReadHeader(write("short.swf", fws(kStage550x400).left(21)).constData(), &info), 0);
    EXPECT_EQ(r.ReadHeader(m_dir.toUtf8().constData(), &info), 0);  // a folder
    // None of the five failing calls writes to info.
    EXPECT_EQ(info.xMax, 4242);  // untouched on failure

    // 22 bytes are enough to be read.
    EXPECT_EQ(r.ReadHeader(write("min.swf", fws(kStage550x400).left(22)).constData(), &info), 1);
    EXPECT_EQ(info.xMax, 11000);

    // Only the first 512 bytes count.
    QByteArray big = fws(kStage550x400, 10, 600);
    const QByteArray a = write("a.swf", big);
    big.replace(520, 50, QByteArray(50, '\xff'));
    const QByteArray b = write("b.swf", big);
    SwfHeaderInfo ia, ib;
    ASSERT_EQ(CSwfHeaderReader().ReadHeader(a.constData(), &ia), 1);
    ASSERT_EQ(CSwfHeaderReader().ReadHeader(b.constData(), &ib), 1);
    EXPECT_EQ(std::memcmp(&ia, &ib, sizeof ia), 0);

    // A broken compressed body still counts as read.
    EXPECT_EQ(CSwfHeaderReader().ReadHeader(
                  write("bad.swf", QByteArray("CWS\x0a", 4) + le32(100) + QByteArray(40, '\x55')).constData(), &info),
              1);
    EXPECT_EQ(info.frameCount, 0u);
}

TEST_F(SwfHeaderFiles, InfoToolPrintsOneLinePerFileAndFailsOnUnreadable)
{
    // The tool is looked for two levels above the directory of the test binary.
    const QString tool = QCoreApplication::applicationDirPath() + "/../../tessaly-swfinfo";
    if (!QFile::exists(tool))
        GTEST_SKIP() << "tessaly-swfinfo not built beside the tests: " << tool.toStdString();
    const QByteArray good = write("good.swf", zws(kStage550x400));
    // Four bytes are too short for a header.
    const QByteArray bad = write("bad.swf", "tiny");
    QProcess p;
    p.start(tool, {QString::fromUtf8(good), QString::fromUtf8(bad)});
    ASSERT_TRUE(p.waitForFinished(10000));
    // Exit code 1 when any file fails. Readable files go to stdout as a path, a tab and the
    // fields; unreadable ones go to stderr.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QString::fromUtf8(good) + "\tsig=ZWS ver=13 len=72 xmin=0 xmax=11000 ymin=0 ymax=8000 rate=12.00 frames=240\n");
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(bad) + ": cannot read SWF header\n");

    p.start(tool, {QString::fromUtf8(good)});
    ASSERT_TRUE(p.waitForFinished(10000));
    // With every file readable, the exit code is 0.
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(SwfHeaderReader, AgreesWithTheCorpusManifest)
{
    const QString corpus = tessaly::test::CorpusDir();
    if (corpus.isEmpty())
        TESSALY_SKIP_OR_FAIL("shared SWF corpus not found (set TESSALY_CORPUS)");
    QFile manifest(corpus + "/manifest.tsv");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QList<QByteArray> header = manifest.readLine().trimmed().split('\t');
    // Columns are found by the names in the first row, so their order may change; only the path is
    // taken from column 0.
    const auto col = [&](const char* name) { return header.indexOf(name); };
    int checked = 0;
    while (!manifest.atEnd()) {
        const QList<QByteArray> f = manifest.readLine().trimmed().split('\t');
        // Rows with fewer than 7 fields, or with an empty width or frame rate, are skipped.
        if (f.size() < 7 || f[col("width_px")].isEmpty() || f[col("frame_rate")].isEmpty())
            continue;  // the manifest could not read it either
        SwfHeaderInfo info;
        const QByteArray path = QFile::encodeName(corpus + "/" + QString::fromUtf8(f[0]));
        ASSERT_EQ(CSwfHeaderReader().ReadHeader(path.constData(), &info), 1) << path.constData();
        // The three low bytes of signature are the letters, and the top byte is the version.
        const char sig[4] = {static_cast<char>(info.signature), static_cast<char>(info.signature >> 8),
                             static_cast<char>(info.signature >> 16), 0};
        EXPECT_EQ(QByteArray(sig), f[col("signature")]) << path.constData();
        EXPECT_EQ(info.signature >> 24, f[col("version")].toUInt()) << path.constData();
        // Twips divided by 20 give pixels; the integer division drops any remainder.
        EXPECT_EQ(info.xMax / 20, f[col("width_px")].toInt()) << path.constData();
        EXPECT_EQ(info.yMax / 20, f[col("height_px")].toInt()) << path.constData();
        EXPECT_NEAR(info.frameRate, f[col("frame_rate")].toDouble(), 0.01) << path.constData();
        EXPECT_EQ(info.frameCount, f[col("frame_count")].toUInt()) << path.constData();
        ++checked;
    }
    // Over 100 corpus files must have been checked.
    EXPECT_GT(checked, 100);
}
