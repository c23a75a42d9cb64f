#pragma once

#include <QApplication>
#include <QString>

// The one application object: the program's name and its two folders.
class CConverterApp : public QApplication {
    Q_OBJECT
public:
    CConverterApp(int& argc, char** argv);

    // Runs the program from start to end; returns the process exit status.
    int Run();

    // Opens the help pages beside the program in the desktop's browser.
    void OnHelp();

    // Scratch folder for `uid` under `tempFolder`: "<temp>/QOMRIX-<uid>/", created with mode
    // 0700. An existing one that is a symbolic link, not a folder, or owned by someone else is
    // never used: then the program folder's "Temp/" is. Always ends in '/'.
    static QString PrepareScratchFolder(const QString& tempFolder, const QString& programFolder, unsigned uid);

    // The help page's path beside the program.
    static QString HelpPath();

    QString m_strProgramFolder;  // no trailing '/'
    QString m_strScratchFolder;  // with a trailing '/'; empty until start-up sets it
};

// The application object, or null when there is none.
CConverterApp* theApp();
