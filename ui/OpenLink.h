#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QUrl;
class QWidget;

constexpr int SW_SHOW = 5;

// Opens `target` (a web address or a file) with the desktop's default handler; when the desktop
// refuses, starts the web-page opener (xdg-open) with the target as one argument. Returns a
// result code: greater than 32 is success; otherwise the codes ReportOpenError explains (2 when
// the target or the opener cannot be found, 31 when nothing handles the target).
int OpenLink(const QString& target, int showCommand = SW_SHOW);

// The argument vector of an opener command template: the template is cut where its placeholder
// ("%1" in double quotes, else %1) begins, split into words, and the target is appended as one
// argument of its own. The target never passes through a shell.
QStringList OpenCommandFromTemplate(const QString& commandTemplate, const QString& target);

// The message text for a failing result code, as ReportOpenError shows it.
QString OpenErrorText(int code);

// Shows the failure of an open as a message box ("Error", exclamation icon, OK).
void ReportOpenError(int code, QWidget* parent = nullptr);

// The desktop services OpenLink goes through, replaceable so that tests see what would start.
struct LinkOpenerServices {
    std::function<bool(const QUrl&)> openUrl;
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    QString fallbackTemplate = QStringLiteral("xdg-open");
};
// Installs `services` (an empty function restores the real one); returns the previous set.
LinkOpenerServices SetLinkOpenerServices(const LinkOpenerServices& services);
