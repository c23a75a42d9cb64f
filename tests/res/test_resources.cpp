/*
 * Checks the resource layer: bitmaps, icons and cursors loaded by id, and strings loaded under
 * InstallTranslations. Bitmaps are checked by size and by sample pixels. Strings are checked by
 * exact English text and by comparing the whole English table with its Japanese translation. Tests
 * that switch language hold an EnglishAfterwards object, so the next test starts in English. The
 * start-up language is checked in a child process: the test binary reruns itself with a Japanese
 * environment and a filter selecting one disabled test, which compares a string with the text
 * passed in an environment variable.
 */
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/Strings.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QLocale>
#include <gtest/gtest.h>

#include <map>

namespace {

// Restores English after a test that switches the language.
struct EnglishAfterwards {
    // The destructor runs on any exit from the test's scope, including a failed ASSERT's early
    // return, so English is back for the following tests.
    ~EnglishAfterwards() { InstallTranslations(QLocale(QLocale::English)); }
};

}  // namespace

TEST(Resources, EveryBitmapHasItsSize)
{
    // Groups of bitmap ids that share one pixel size; each id is loaded and compared, and the id
    // goes into the failure message.
    struct Sized {
        std::initializer_list<unsigned> ids;
        QSize size;
    } table[] = {
        {{136, 137, 138, 139, 172, 173, 174}, {55, 17}},
        {{140, 141, 142, 143, 166, 167, 168, 175, 169, 170, 171, 176}, {360, 93}},
        {{144, 145, 146, 147, 148, 149, 150, 177, 178}, {108, 51}},
        {{200, 201, 202, 203}, {66, 31}},
        {{204, 205, 206, 207}, {48, 47}},
        {{208, 209, 210, 211}, {62, 26}},
        {{212}, {168, 22}},
        {{213}, {250, 91}},
        {{214}, {400, 250}},
        {{215}, {808, 36}},
        {{196}, {808, 108}},
        {{197}, {16, 486}},
        {{198}, {18, 486}},
    };
    for (const Sized& row : table)
        for (unsigned id : row.ids)
            EXPECT_EQ(LoadBitmap(id).size(), row.size) << "bitmap " << id;
    // The page background is only checked to exist; an unknown id such as 12345 gives a null
    // pixmap.
    EXPECT_FALSE(LoadBitmap(IDB_PAGE_BACKGROUND).isNull());
    EXPECT_TRUE(LoadBitmap(12345).isNull());
}

TEST(Resources, LooksOfABarDifferOnlyInsideButtons)
{
    // The window bar's four looks share their background: a pixel between two buttons is equal.
    const QImage normal = LoadBitmap(IDB_WINDOW_NORMAL).toImage();
    // The pixels at x 17 and 37 of row 8 lie between buttons, so the hot, pressed and disabled
    // looks must match the normal one there; at (47, 3) the hot look must differ from normal.
    for (unsigned id : {IDB_WINDOW_HOT, IDB_WINDOW_PRESSED, IDB_WINDOW_DISABLED}) {
        const QImage look = LoadBitmap(id).toImage();
        EXPECT_EQ(look.pixel(17, 8), normal.pixel(17, 8)) << id;
        EXPECT_EQ(look.pixel(37, 8), normal.pixel(37, 8)) << id;
    }
    EXPECT_NE(LoadBitmap(IDB_WINDOW_HOT).toImage().pixel(47, 3), normal.pixel(47, 3));
}

TEST(Resources, IconsAndCursors)
{
    EXPECT_EQ(LoadIconPixmap(IDI_OPEN_FOLDER).size(), QSize(16, 16));
    EXPECT_FALSE(LoadIcon(IDI_MAINFRAME).isNull());
    // The main icon must offer a 256 by 256 size among its sizes.
    EXPECT_TRUE(LoadIcon(IDI_MAINFRAME).availableSizes().contains(QSize(256, 256)));
    EXPECT_EQ(LoadCursor(IDC_SPLIT_BAR).shape(), Qt::SplitHCursor);
    EXPECT_EQ(LoadCursor(IDC_HAND_LINK).shape(), Qt::PointingHandCursor);
}

TEST(Strings, TableHoldsTheProgramsTexts)
{
    EnglishAfterwards restore;
    // Installs English explicitly, so the exact comparisons, spaces and %d fields included, do not
    // depend on the machine's locale or an earlier test.
    InstallTranslations(QLocale(QLocale::English));
    EXPECT_EQ(LoadString(IDS_ABOUTBOX), QStringLiteral("&About Tessaly..."));
    EXPECT_EQ(LoadString(IDS_VERSION_YOURS), QStringLiteral("Your version is:           %d.%d.%d"));
    EXPECT_EQ(LoadString(IDS_TIP_RECORD_FROM_START), QStringLiteral("Start Recording from the Beginning"));
    EXPECT_EQ(LoadString(IDS_RECORDING_SOURCE),
              QStringLiteral("Sound recording may fail, please select \"Stereo Mix\" or \"Wave Out Mix\" as recording source!"));
    EXPECT_EQ(LoadString(IDS_CHOOSE_OUTPUT_FOLDER), QStringLiteral("Please choose the output folder:"));
    // An id with no entry gives an empty string.
    EXPECT_EQ(LoadString(32785), QString());
}

TEST(Strings, JapaneseLocaleShowsTheJapaneseEdition)
{
    EnglishAfterwards restore;
    InstallTranslations(QLocale(QLocale::English));
    std::map<unsigned, QString> english;
    // Collects every non-empty English string with an id from 100 to 32999; this map is the table
    // the translation is checked against.
    for (unsigned id = 100; id < 33000; ++id)
        if (QString text = LoadString(id); !text.isEmpty())
            english[id] = text;

    // Switching to Japanese must return true, and lookups then come from the Japanese edition.
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
    EXPECT_EQ(LoadString(IDS_TIP_OPTIONS), QStringLiteral("オプション"));
    EXPECT_EQ(LoadString(IDS_TIP_CANCEL_CONVERSION), QStringLiteral("変換を中止"));
    // Every entry of the table has its translation, and format fields survive it.
    for (const auto& [id, text] : english) {
        const QString ja = LoadString(id);
        // "FPS:" is the one text allowed to read the same in both languages. The %s and %d counts
        // must match, so a translated string takes the same format arguments.
        if (text != QStringLiteral("FPS:")) {
            EXPECT_NE(ja, text) << "string " << id;
        }
        EXPECT_EQ(ja.count(QStringLiteral("%s")), text.count(QStringLiteral("%s"))) << id;
        EXPECT_EQ(ja.count(QStringLiteral("%d")), text.count(QStringLiteral("%d"))) << id;
    }
    // Switching back to English returns false, yet lookups return English text afterwards.
    EXPECT_FALSE(InstallTranslations(QLocale(QLocale::English)));
    EXPECT_EQ(LoadString(IDS_TIP_OPTIONS), QStringLiteral("Options"));
}

// Runs only in the child process that the next test starts with a Japanese environment.
TEST(Strings, DISABLED_StartLanguageFromTheEnvironment)
{
    // The parent test sets a Japanese environment and passes the expected text for IDS_TIP_PLAY in
    // TESSALY_EXPECT_LANGUAGE.
    const QByteArray expected = qgetenv("TESSALY_EXPECT_LANGUAGE");
    EXPECT_EQ(LoadString(IDS_TIP_PLAY), QString::fromUtf8(expected));
}

TEST(Strings, UserLocaleChoosesTheEditionAtStart)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LANG, LC_ALL and LANGUAGE all name Japanese, so the language the child picks at start comes
    // from the environment alone.
    env.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ja"));
    env.insert(QStringLiteral("TESSALY_EXPECT_LANGUAGE"), QStringLiteral("Flash ファイルを再生"));
    child.setProcessEnvironment(env);
    // Reruns this same binary with disabled tests allowed and only the one disabled test selected.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=Strings.DISABLED_StartLanguageFromTheEnvironment")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Exit code 0 also appears when a filter matches no test, so the output must show that exactly
    // one test passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
