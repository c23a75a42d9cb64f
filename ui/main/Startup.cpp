/*
 * Runs the program: the application object calls back into a lambda that builds the main window,
 * fills its panel and options page from the stored settings, queues any movie named on the command
 * line, runs the window modally and writes the settings back once it closes. Loading and saving
 * touch the same six values in the same places, so the two functions must be kept in step.
 */
#include "ui/main/Startup.h"

#include "app/ConverterApp.h"
#include "app/Settings.h"
#include "convert/OptionsDlg.h"
#include "ui/main/MainDlg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

void LoadSettingsInto(CMainDlg& dlg, const QString& documents)
{
    const StoredSettings s = LoadStoredSettings(documents);
    CPlayerPanel* panel = dlg.Panel();
    COptionsDlg* options = panel->Options();
    panel->m_strFolder = s.lastPath;
    options->m_nProfileIndex = s.profile;
    options->m_strOutputFolder = s.output;
    options->SetQuality(s.quality);
    options->SetFramesPerSecond(s.framesPerSecond);
    options->SetCompressorFourcc(s.compressorFourcc);
}

void SaveSettingsFrom(CMainDlg& dlg)
{
    CPlayerPanel* panel = dlg.Panel();
    COptionsDlg* options = panel->Options();
    // The options page's controls may never have been created; only then are their values pulled
    // into the members, otherwise the members still hold what LoadSettingsInto put there.
    if (options->IsCreated())
        options->UpdateData(true);
    StoredSettings s;
    s.lastPath = panel->m_strFolder;
    // A negative index (no profile selected) is stored as the first profile.
    s.profile = options->m_nProfileIndex < 0 ? 0 : options->m_nProfileIndex;
    s.output = options->m_strOutputFolder;
    s.quality = options->GetQuality();
    s.framesPerSecond = options->GetFramesPerSecond();
    s.compressorFourcc = options->GetCompressorFourcc();
    SaveStoredSettings(s);
}

QString MovieArgument(const QStringList& arguments)
{
    // The first word that is not empty and does not start with '-' wins, e.g. {"-v", "clip.avi",
    // "b.avi"} gives "clip.avi".
    for (const QString& a : arguments)
        if (!a.isEmpty() && !a.startsWith(u'-'))
            return a;
    return {};
}

int RunTessaly(CConverterApp& app, const QStringList& arguments)
{
    return app.Run([&arguments](CConverterApp&) {
        CMainDlg dlg;
        LoadSettingsInto(dlg, CConverterApp::DocumentsFolder());
        const QString movie = MovieArgument(arguments);
        if (!movie.isEmpty()) {
            // Once the window runs: chosen as a drop chooses it; Play starts it.
            QTimer::singleShot(0, &dlg, [&dlg, movie] {
                if (QFileInfo(movie).isFile()) {
                    dlg.ChooseMovie(movie, false);
                } else {
                    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                                    QCoreApplication::translate("CMainDlg", "Cannot open \"%1\": there is no such file.")
                                        .arg(movie),
                                    QMessageBox::Ok, &dlg);
                    box.exec();
                }
            });
        }
        dlg.exec();
        // Runs after exec returns, while dlg still exists, so the panel and options page can still
        // be read.
        SaveSettingsFrom(dlg);
    });
}
