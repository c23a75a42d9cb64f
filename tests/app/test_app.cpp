/*
 * Checks the application's path, version and scratch-folder helpers with GoogleTest cases.
 * MakeValidPath is driven by a table of inputs, replacement characters and absolute flags.
 * CreateDirectoryChain, GetModuleVersion and GetModuleFolder are checked against the real file
 * system and the running program. The ScratchFolder fixture gives each scratch test a fresh
 * temporary base folder and removes it afterwards, so PrepareScratchFolder can be made to create,
 * reuse or refuse a per-user folder there.
 */
#include "app/ConverterApp.h"
#include "app/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of the MakeValidPath table: the UTF-8 input, the character that replaces forbidden ones,
// whether a relative result must be put under the home folder, and the expected result.
struct ValidPathCase {
    const char* in;
    char replacement;
    bool absolute;
    const char* out;  // "~" stands for the home folder
};

}  // namespace

TEST(MakeValidPath, TableOfCases)
{
    // The rows fix these rules. Each of : ? * " < > | and each control character becomes the
    // replacement, while a space is kept. Backslashes become slashes, runs of slashes collapse to
    // one, and a trailing slash stays. With absolute set, a relative path goes under home, so
    // "a:b" becomes home + "/a-b". Empty input stays empty, and the non-ASCII UTF-8 row passes
    // unchanged.
    const ValidPathCase cases[] = {
        {"/out:put?dir", '-', true, "/out-put-dir"},
        {"/a*b\"c<d>e|f", '_', false, "/a_b_c_d_e_f"},
        {"D://videos//new", '-', false, "D-/videos/new"},
        {"C:\\movies\\\\clips\\", '-', false, "C-/movies/clips/"},
        {"//server///share", '-', false, "/server/share"},
        {"/tab\there\x01\x1f end", '#', false, "/tab#here## end"},
        {"videos/new", '-', true, "~/videos/new"},
        {"videos/new", '-', false, "videos/new"},
        {"a:b", '-', true, "~/a-b"},
        {"", '-', false, ""},
        {"/caf\xc3\xa9/\xe6\x98\xa0\xe5\x83\x8f", '-', false, "/caf\xc3\xa9/\xe6\x98\xa0\xe5\x83\x8f"},
    };
    for (const auto& c : cases) {
        QString path = QString::fromUtf8(c.in);
        MakeValidPath(path, QChar::fromLatin1(c.replacement), c.absolute);
        QString want = QString::fromUtf8(c.out);
        // Only the expected value is rewritten: a leading ~ becomes the real home path, because
        // MakeValidPath edits path in place and yields the expanded form.
        if (want.startsWith(u'~'))
            want.replace(0, 1, QDir::homePath());
        EXPECT_EQ(path, want) << "input: " << c.in;
    }
}

TEST(CreateDirectoryChain, CreatesEveryMissingParent)
{
    // One call with a trailing slash must create all three missing levels a, b and c.
    const QString root = tessaly::test::MakeTempDir("chain");
    CreateDirectoryChain(root + "/a/b/c/");
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir());
    CreateDirectoryChain(root + "/a/b/c");  // existing: nothing happens
    // Blocked by a file: reports nothing, creates nothing past it.
    QFile f(root + "/file");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A regular file where a folder is needed ends the chain; the call returns nothing, so the
    // only check is that nothing appears below the file.
    CreateDirectoryChain(root + "/file/x");
    EXPECT_FALSE(QFileInfo::exists(root + "/file/x"));
    QDir(root).removeRecursively();
}

TEST(GetModuleVersion, ReadsTheBuiltInVersionAndFailsOnFilesWithout)
{
    // Outputs start at -7 so that a call leaving them untouched is visible; the overload without a
    // path reads the running program's built-in version, expected as 1.0.0.
    int major = -7, minor = -7, build = -7;
    ASSERT_EQ(GetModuleVersion(major, minor, build), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 0);

    int a = -7, b = -7, c = -7;
    // -1 comes back for a program without a version, for a missing file, and for a file whose
    // first bytes look like an executable header but which is far too short; a must still be -7
    // afterwards.
    EXPECT_EQ(GetModuleVersion("/bin/sh", a, b, c), -1);
    EXPECT_EQ(GetModuleVersion("/nonexistent/program", a, b, c), -1);
    const QString dir = tessaly::test::MakeTempDir("ver");
    tessaly::test::WriteFile(dir + "/junk", QByteArray("\x7f" "ELF junk that is far too short"));
    EXPECT_EQ(GetModuleVersion(dir + "/junk", a, b, c), -1);
    EXPECT_EQ(a, -7);
    QDir(dir).removeRecursively();
}

TEST(GetModuleFolder, IsTheFolderOfTheRunningProgram)
{
    // The folder is the running program's absolute folder with no trailing slash, and the help
    // page path is that folder plus /help/intro.html.
    const QString folder = GetModuleFolder();
    EXPECT_FALSE(folder.endsWith(u'/'));
    EXPECT_EQ(folder, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    EXPECT_EQ(CConverterApp::HelpPath(), folder + "/help/intro.html");
}

class ScratchFolder : public ::testing::Test {
protected:
    // Every scratch test uses its own temporary base, so the per-user folders it makes never land
    // in the system's temporary folder.
    void SetUp() override { m_temp = tessaly::test::MakeTempDir("scratch"); }
    void TearDown() override { QDir(m_temp).removeRecursively(); }
    QString m_temp;
};

TEST_F(ScratchFolder, CreatedPrivateForTheUser)
{
    // The scratch folder is named from the base and the uid and ends with a slash. lstat is used
    // so that a link would not pass as a directory. The mode must be exactly 0700, and a second
    // call must return the same path.
    const unsigned uid = getuid();
    const QString dir = CConverterApp::PrepareScratchFolder(m_temp, "/prog", uid);
    EXPECT_EQ(dir, QString("%1/QOMRIX-%2/").arg(m_temp).arg(uid));
    struct stat st{};
    ASSERT_EQ(lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Used again on the next run.
    EXPECT_EQ(CConverterApp::PrepareScratchFolder(m_temp, "/prog", uid), dir);
}

TEST_F(ScratchFolder, PlantedLinkOrForeignFolderIsNeverUsed)
{
    // A symbolic link, a folder owned by a different uid, a plain file in place of the folder, and
    // an empty base all make the function fall back to the program folder's Temp subfolder.
    const unsigned uid = getuid();
    const QString target = m_temp + "/victim";
    QDir().mkpath(target);
    ASSERT_TRUE(QFile::link(target, QString("%1/QOMRIX-%2").arg(m_temp).arg(uid)));
    EXPECT_EQ(CConverterApp::PrepareScratchFolder(m_temp, "/prog", uid), "/prog/Temp/");
    // The link target must stay empty, which shows nothing was created or written through the
    // link.
    EXPECT_TRUE(QDir(target).isEmpty());

    // A folder that exists but belongs to another user (here: to us, asked for as uid+1).
    QDir().mkpath(QString("%1/QOMRIX-%2").arg(m_temp).arg(uid + 1));
    // The folder belongs to the real uid, so asking for uid+1 makes it foreign without needing a
    // second account.
    EXPECT_EQ(CConverterApp::PrepareScratchFolder(m_temp, "/prog", uid + 1), "/prog/Temp/");

    // A plain file in its place.
    tessaly::test::WriteFile(QString("%1/QOMRIX-%2").arg(m_temp).arg(uid + 2), "x");
    EXPECT_EQ(CConverterApp::PrepareScratchFolder(m_temp, "/prog", uid + 2), "/prog/Temp/");
    // No temporary folder at all.
    EXPECT_EQ(CConverterApp::PrepareScratchFolder(QString(), "/prog", uid), "/prog/Temp/");
}
