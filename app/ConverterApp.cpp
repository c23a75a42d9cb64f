/*
 * Application object that sets the program's identity and version, then drives start-up and
 * shut-down. Run records the program folder and makes it current, and stops if the ffmpeg file is
 * missing there. It then picks a private scratch folder through PrepareScratchFolder, creates the
 * documents subfolder and hands control to the caller's window function. Once that function
 * returns, Run empties the scratch folder. The static helpers keep no state, so each can be called
 * on its own.
 */
#include "app/ConverterApp.h"

#include "app/PathUtils.h"
#include "res/Resource.h"
#include "res/Strings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

CConverterApp* theApp()
{
    // qobject_cast gives null when there is no instance or the instance is not a CConverterApp.
    return qobject_cast<CConverterApp*>(QCoreApplication::instance());
}

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tessaly"));
    setOrganizationName(QStringLiteral("Orbelin"));
    // Lets Wayland shells match the window to the installed menu entry and its icon.
    setDesktopFileName(QStringLiteral("com.orbelin.Tessaly"));
    int major = 0, minor = 0, build = 0;
    // The version is set only when the executable's own version note could be read; otherwise Qt's
    // application version keeps its default.
    if (GetModuleVersion(major, minor, build) == 0)
        setApplicationVersion(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build));
}

namespace {

// True when `path` is a real folder (not a link) owned by `uid`; tightens its mode to 0700.
bool isPrivateFolder(const QByteArray& path, unsigned uid)
{
    struct stat st{};
    // lstat rather than stat: a symbolic link at the path is judged as a link and rejected,
    // instead of being judged by its target.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return false;
    // A folder that is ours but looser, for example mode 0755, is narrowed to 0700; one whose mode
    // cannot be changed is rejected.
    if ((st.st_mode & 0777) != 0700 && chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

}  // namespace

QString CConverterApp::PrepareScratchFolder(const QString& tempFolder, const QString& programFolder, unsigned uid)
{
    if (!tempFolder.isEmpty()) {
        QString dir = tempFolder;
        if (!dir.endsWith(u'/'))
            dir += u'/';
        // For uid 1000 and temp folder "/tmp" this gives "/tmp/QOMRIX-1000".
        dir += QStringLiteral("QOMRIX-%1").arg(uid);
        const QByteArray native = QFile::encodeName(dir);
        // mkdir never follows a planted link; what exists is checked before it is used.
        ::mkdir(native.constData(), 0700);
        if (isPrivateFolder(native, uid))
            return dir + u'/';
    }
    // Used when there is no temp folder, or when the candidate failed the ownership, type or mode
    // checks.
    return programFolder + QStringLiteral("/Temp/");
}

QString CConverterApp::HelpPath()
{
    return GetModuleFolder() + QStringLiteral("/help/intro.html");
}

void CConverterApp::OnHelp()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(HelpPath()));
}

QString CConverterApp::DocumentsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Drops one trailing '/', but leaves a lone "/" intact.
    if (documents.endsWith(u'/') && documents.size() > 1)
        documents.chop(1);
    QDir().mkpath(documents);
    return documents;
}

void CConverterApp::CleanScratchFolder(const QString& scratchFolder)
{
    if (scratchFolder.isEmpty())
        return;
    QDir scratch(scratchFolder);
    // Only top-level files are removed; a subfolder makes the later rmdir fail, and the folder
    // stays.
    for (const QFileInfo& f : scratch.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(f.absoluteFilePath());
    scratch.rmdir(scratchFolder);
}

int CConverterApp::Run(const std::function<void(CConverterApp&)>& mainWindow)
{
    m_strProgramFolder = GetModuleFolder();
    // Made current so that relative paths resolve against the program folder.
    QDir::setCurrent(m_strProgramFolder);
    if (!QFileInfo::exists(m_strProgramFolder + QStringLiteral("/ffmpeg"))) {
        QMessageBox box(QMessageBox::NoIcon, applicationName(),
                        LoadString(IDS_INSTALL_CORRUPT), QMessageBox::Ok);
        box.exec();
        return 1;
    }
    m_strScratchFolder = PrepareScratchFolder(QDir::tempPath(), m_strProgramFolder, getuid());
    // Creates the "Temp/" fallback when that was chosen; a private folder already exists, and the
    // call returns at once.
    CreateDirectoryChain(m_strScratchFolder);

    CreateDirectoryChain(DocumentsFolder() + QStringLiteral("/Orbelin/"));

    if (mainWindow)
        mainWindow(*this);

    // Runs only after the window function returns, so the scratch folder lasts for the whole
    // session.
    CleanScratchFolder(m_strScratchFolder);
    return 0;
}
