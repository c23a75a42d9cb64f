#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The one application object: the program's name and its two folders.
class CConverterApp : public QApplication {
    Q_OBJECT
public:
    CConverterApp(int& argc, char** argv);

    // Runs the program from start to end: checks for the encoder beside the program (without
    // it, message 32786 is the only effect), prepares the scratch and documents folders, calls
    // `mainWindow` (which builds the main window, loads the settings, runs the window and saves
    // them), then empties and removes the scratch folder. Returns the process exit status.
    int Run(const std::function<void(CConverterApp&)>& mainWindow);

    // The user's documents folder (no trailing '/'), created if missing.
    static QString DocumentsFolder();
    // Deletes the files in the scratch folder, then the folder itself when it is empty.
    static void CleanScratchFolder(const QString& scratchFolder);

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
