#pragma once

#include <QStringList>

class CConverterApp;
class CMainDlg;

// The program from start to end: the installation check and the folders (the application
// object), then the main window with the six settings loaded into it, run modally, and the
// settings saved back. `arguments` are the command line after the program's name: a movie
// named there is taken as if it had been dropped on the window.
int RunTessaly(CConverterApp& app, const QStringList& arguments);

// The settings into and out of the main window's panel and options page.
void LoadSettingsInto(CMainDlg& dlg, const QString& documents);
void SaveSettingsFrom(CMainDlg& dlg);

// The movie named on the command line, or "" when there is none. Options (words starting
// with '-') are not movies.
QString MovieArgument(const QStringList& arguments);
