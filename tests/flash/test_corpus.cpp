// Renders every corpus movie that has a reference picture and compares by the corpus rule.
#include "flash/host/InputScript.h"
#include "flash/host/Stepper.h"
#include "flash/player/DeviceFonts.h"
#include "tests/flash/PictureCompare.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cstdio>

using namespace tessaly::test;

namespace {

// One manifest row that has a reference picture. eligible() is true only when none of as3,
// doaction, sound or edittext is set, and only eligible cases count toward the "without script,
// text or sound" tally.
struct Case {
    QString path, image, unit, size, quality, harness;
    // ReadManifest clamps this to at least 1, so a missing or zero image_frame still renders after
    // one advance.
    int frame = 1;
    bool as3 = false, doaction = false, sound = false, edittext = false;
    QString flags;
    bool eligible() const { return !as3 && !doaction && !sound && !edittext; }
};

// The first line is the header, and columns are found by name. If the file cannot be opened the
// result is empty, which the caller's ASSERT_FALSE reports.
std::vector<Case> ReadManifest(const QString& dir)
{
    std::vector<Case> out;
    QFile f(dir + QStringLiteral("/manifest.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QTextStream in(&f);
    QStringList head = in.readLine().split(QLatin1Char('\t'));
    // Looks up the column's index by header name on each call, so the manifest's columns may come
    // in any order.
    auto col = [&](const char* name) { return head.indexOf(QLatin1String(name)); };
    const char* flagNames[] = {"as3", "doaction", "sound", "edittext", "filters", "morph", "bitmaps", "video", "buttons"};
    while (!in.atEnd()) {
        const QStringList row = in.readLine().split(QLatin1Char('\t'));
        // Rows shorter than the header are dropped, such as a final blank line that splits into
        // one empty field, so every header index read below lies inside the row.
        if (row.size() < head.size())
            continue;
        Case c;
        c.path = row[col("path")];
        c.image = row[col("expected_image")];
        // Rows without an expected_image have nothing to compare and are left out.
        if (c.image.isEmpty())
            continue;
        c.frame = std::max(1, row[col("image_frame")].toInt());
        c.unit = row[col("image_frame_unit")];
        c.size = row[col("image_size")];
        c.quality = row[col("quality")];
        // harness is the only column whose presence is checked before reading.
        if (col("harness") >= 0)
            c.harness = row[col("harness")];
        c.as3 = row[col("as3")] == QLatin1String("1");
        c.doaction = row[col("doaction")] == QLatin1String("1");
        c.sound = row[col("sound")] == QLatin1String("1");
        c.edittext = row[col("edittext")] == QLatin1String("1");
        // Collects the set flag names for the report line. For example, as3 and filters set give
        // "as3 filters ", which is trimmed when printed.
        for (const char* n : flagNames)
            if (row[col(n)] == QLatin1String("1"))
                c.flags += QLatin1String(n) + QLatin1Char(' ');
        out.push_back(c);
    }
    return out;
}

// Returns the paths that must keep passing, skipping blank lines and lines starting with '#'. A
// missing file gives an empty set, so no case is enforced.
QSet<QString> ReadPassingList()
{
    QSet<QString> out;
    QFile f(QStringLiteral(TESSALY_FLASH_TEST_DIR "/corpus_passing.txt"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                out.insert(line);
        }
    }
    return out;
}

// A case made with fonts of its own ("device-fonts:NAME.ttf" beside the movie) was rendered with
// that face as the player's sans-serif device font: install it the same way.
void UseCaseFonts(const QString& dir, const Case& c)
{
    // Kept across cases so each font file is added only once. It maps the file to the first family
    // it registered, or to an empty name when it registered none.
    static QHash<QString, QString> loaded;
    if (!c.harness.startsWith(QLatin1String("device-fonts:")))
        return;
    // mid(13) drops the "device-fonts:" prefix, and the font is resolved in the movie's own
    // directory. For example, path "a/m.swf" with "device-fonts: NAME.ttf" gives dir/a/NAME.ttf.
    const QString file = QFileInfo(dir + QLatin1Char('/') + c.path).dir().filePath(c.harness.mid(13).trimmed());
    if (!loaded.contains(file)) {
        const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(file));
        loaded.insert(file, families.value(0));
    }
    // Without a family, _sans stays as the caller reset it.
    if (!loaded.value(file).isEmpty())
        flash::player::DeviceFont::SetGenericFamily(QStringLiteral("_sans"), loaded.value(file));
}

}  // namespace

TEST(FlashCorpus, ReferencePicturesMatch)
{
    const QString dir = CorpusDir();
    if (dir.isEmpty())
        TESSALY_SKIP_OR_FAIL("shared SWF corpus not found (set TESSALY_CORPUS)");
    const std::vector<Case> cases = ReadManifest(dir);
    ASSERT_FALSE(cases.empty()) << "manifest without reference pictures";
    const QSet<QString> mustPass = ReadPassingList();
    // When set, each rendered picture is saved there with slashes in its path turned into
    // underscores, e.g. "a/b/m.swf" becomes "a_b_m.swf.png".
    const QString dump = qEnvironmentVariable("TESSALY_CORPUS_DUMP");

    int passed = 0, eligible = 0, eligiblePassed = 0;
    for (const Case& c : cases) {
        // A case whose reference cannot be read is neither counted as passed nor checked against
        // mustPass, yet it still counts in cases.size() in the summary.
        const QImage reference(dir + QLatin1Char('/') + c.image);
        if (reference.isNull()) {
            std::printf("SKIP %s (reference unreadable)\n", qPrintable(c.path));
            continue;
        }
        auto movie = flash::movie::Movie::LoadFile(dir + QLatin1Char('/') + c.path);
        // Clears _sans before every case so a font installed for an earlier case does not carry
        // over. UseCaseFonts then sets it again only for device-fonts cases.
        flash::player::DeviceFont::SetGenericFamily(QStringLiteral("_sans"), QString());
        UseCaseFonts(dir, c);
        // If the movie fails to load, m keeps its default state, and its passed() decides the
        // result.
        PictureMatch m;
        if (movie) {
            flash::host::Stepper stepper(movie);
            // Simulated input beside the movie comes between frames, one Wait per frame.
            flash::host::InputScript input;
            const QString inputFile = QFileInfo(dir + QLatin1Char('/') + c.path).dir().filePath(QStringLiteral("input.json"));
            if (QFileInfo::exists(inputFile))
                input.load(inputFile, nullptr);
            // Each frame is one advance followed by the input up to its next Wait. For example,
            // c.frame 3 gives three advance/input rounds before rendering.
            for (int i = 0; i < c.frame; ++i) {
                stepper.advance();
                input.applyUntilWait(stepper.player());
            }
            // Any quality other than "low" renders at High.
            const auto q = c.quality == QLatin1String("low") ? flash::render::Quality::Low : flash::render::Quality::High;
            // Renders at the reference's size so the two compare pixel for pixel.
            const QImage picture = stepper.render(reference.size(), q);
            m = ComparePictures(picture, reference);
            if (!dump.isEmpty()) {
                QString name = c.path;
                name.replace(QLatin1Char('/'), QLatin1Char('_'));
                picture.save(dump + QLatin1Char('/') + name + QStringLiteral(".png"));
            }
        }
        const bool ok = m.passed();
        passed += ok;
        if (c.eligible()) {
            ++eligible;
            eligiblePassed += ok;
        }
        std::printf("%s %-90s match %.4f ink %.4f %s[%s]\n", ok ? "PASS" : "FAIL", qPrintable(c.path), m.match, m.ink,
                    c.eligible() ? "" : "(needs script/text/sound) ", qPrintable(c.flags.trimmed()));
        // Only listed paths can fail the test; every other case just prints its PASS or FAIL line.
        if (mustPass.contains(c.path)) {
            EXPECT_TRUE(ok) << c.path.toStdString() << " passed before and fails now: match " << m.match << " ink " << m.ink;
        }
    }
    std::printf("corpus: %d of %zu cases pass; %d of %d without script, text or sound\n", passed, cases.size(), eligiblePassed,
                eligible);
}

// Reads the manifest by hand and takes only the path and signature columns, so movies without
// reference pictures are covered too.
TEST(FlashCorpus, EveryMovieReadsAndRenders)
{
    const QString dir = CorpusDir();
    if (dir.isEmpty())
        TESSALY_SKIP_OR_FAIL("shared SWF corpus not found (set TESSALY_CORPUS)");
    QFile f(dir + QStringLiteral("/manifest.tsv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Skips the header line.
    f.readLine();
    int movies = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine());
        const QString path = line.section(QLatin1Char('\t'), 0, 0).trimmed();
        const QString signature = line.section(QLatin1Char('\t'), 1, 1);
        // SWF signatures are FWS, CWS or ZWS, so rows with any other signature or with an empty
        // path are skipped.
        if (path.isEmpty() || !signature.endsWith(QLatin1String("WS")))
            continue;  // not a movie (the corpus holds an empty file on purpose)
        auto movie = flash::movie::Movie::LoadFile(dir + QLatin1Char('/') + path);
        EXPECT_TRUE(movie) << path.toStdString();
        if (!movie)
            continue;
        ++movies;
        flash::host::Stepper stepper(movie);
        // A few frames at a small size and at the stage size, every quality.
        for (auto q : {flash::render::Quality::Low, flash::render::Quality::High, flash::render::Quality::Best}) {
            stepper.advance();
            EXPECT_FALSE(stepper.render(QSize(64, 48), q).isNull()) << path.toStdString();
        }
        // Fails only when the stage-size render is null while the stage size is non-empty.
        EXPECT_FALSE(stepper.render(movie->stagePixels(), flash::render::Quality::High).isNull() && !movie->stagePixels().isEmpty())
            << path.toStdString();
    }
    // At least 101 movies must load, which catches a near-empty corpus or a misread manifest.
    EXPECT_GT(movies, 100);
}

TEST(FlashCorpus, TraceOutputsMatch)
{
    // Movies with an output.txt: the trace lines after the frames test.toml names, with the
    // input of input.json, exactly (a final newline aside).
    const QString dir = CorpusDir();
    if (dir.isEmpty())
        TESSALY_SKIP_OR_FAIL("shared SWF corpus not found (set TESSALY_CORPUS)");
    // Unlike ReadPassingList, only blank lines are skipped here.
    QSet<QString> mustPass;
    {
        QFile f(QStringLiteral(TESSALY_FLASH_TEST_DIR "/corpus_trace_passing.txt"));
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd())
                if (const QString line = QString::fromUtf8(f.readLine()).trimmed(); !line.isEmpty())
                    mustPass.insert(line);
    }
    QFile manifest(dir + QStringLiteral("/manifest.tsv"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    int total = 0, passed = 0;
    manifest.readLine();
    while (!manifest.atEnd()) {
        const QStringList row = QString::fromUtf8(manifest.readLine()).split(QLatin1Char('\t'));
        // Rows with fewer than nine fields, or with "1" in the ninth (the as3 column per the
        // comment below), are skipped.
        if (row.size() < 9 || row[8] == QLatin1String("1"))
            continue;  // ActionScript 3 is not run
        const QString path = row[0];
        const QFileInfo swf(dir + QLatin1Char('/') + path);
        QFile expectedFile(swf.dir().filePath(QStringLiteral("output.txt")));
        // Movies without an output.txt beside them are not counted in total.
        if (!expectedFile.open(QIODevice::ReadOnly))
            continue;
        QString expected = QString::fromUtf8(expectedFile.readAll());
        int frames = 1;
        QFile toml(swf.dir().filePath(QStringLiteral("test.toml")));
        if (toml.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(toml.readAll());
            // Takes the first line starting with num_frames or num_ticks, and treats either as a
            // frame count. "num_ticks = 10" gives 10 frames and 0 gives 1. MultilineOption makes ^
            // match at each line start.
            static const QRegularExpression re(QStringLiteral("^num_(frames|ticks)\\s*=\\s*(\\d+)"), QRegularExpression::MultilineOption);
            if (const auto m = re.match(text); m.hasMatch())
                frames = std::max(1, m.captured(2).toInt());
        }
        auto movie = flash::movie::Movie::LoadFile(swf.filePath());
        // Movies that fail to load are skipped and not counted.
        if (!movie)
            continue;
        ++total;
        flash::host::Stepper stepper(movie);
        QString got;
        // Each traced line gets a '\n', so any non-empty output ends with a newline.
        stepper.setTraceHandler([&got](const QString& line) { got += line + QLatin1Char('\n'); });
        flash::host::InputScript input;
        const QString inputFile = swf.dir().filePath(QStringLiteral("input.json"));
        if (QFileInfo::exists(inputFile))
            input.load(inputFile, nullptr);
        for (int i = 0; i < frames; ++i) {
            stepper.advance();
            input.applyUntilWait(stepper.player());
        }
        // Gives expected the same final newline as got. An empty expected stays empty and matches
        // only when nothing was traced.
        if (!expected.isEmpty() && !expected.endsWith(QLatin1Char('\n')))
            expected += QLatin1Char('\n');
        const bool ok = got == expected;
        passed += ok;
        std::printf("%s trace %s\n", ok ? "PASS" : "FAIL", qPrintable(path));
        if (mustPass.contains(path)) {
            EXPECT_TRUE(ok) << path.toStdString() << " wrote its trace exactly before and does not now";
        }
    }
    std::printf("trace: %d of %d ActionScript 1/2 movies write exactly their output.txt\n", passed, total);
}
