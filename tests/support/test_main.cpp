#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Widgets need a platform; tests never depend on a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Each test program gets a home with settings, cache and data folders of its own (Qt's test
    // mode keeps its folders under the home too): programs run side by side, and one must never
    // read or clear another's settings and files (an update server, a downloaded file) or the
    // user's own.
    char home[] = "/tmp/tessaly-test-XXXXXX";
    const bool privateHome = mkdtemp(home) != nullptr;
    if (privateHome) {
        for (const char* dir : {"config", "cache", "data"})
            QDir(QString::fromLocal8Bit(home)).mkpath(QString::fromLatin1(dir));
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (std::string(home) + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (privateHome)
        QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return result;
}
