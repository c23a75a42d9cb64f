/*
 * Opens a link target through a replaceable set of desktop services and explains failures.
 * OpenLink first asks the desktop to open a URL, or an existing file as the file URL of its
 * absolute path. If that fails, it builds an argument vector from the fallback opener template
 * with OpenCommandFromTemplate and starts it detached. Codes above 32 mean success. OpenErrorText
 * turns a failing code into translated text, and ReportOpenError shows that text in a modal
 * warning box.
 */
#include "ui/OpenLink.h"

#include "res/Strings.h"
#include "res/Resource.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace {

constexpr int kOpened = 42;  // any code above 32 means success
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int SE_ERR_NOASSOC = 31;

// A function-local static, so one LinkOpenerServices set exists from first use and is shared by
// OpenLink and SetLinkOpenerServices.
LinkOpenerServices& services()
{
    static LinkOpenerServices s;
    return s;
}

bool realOpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool realStartDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool hasScheme(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1;  // "c:" style drive letters are no scheme
}

// The target as the opener should see it: a URL as written, a file as an absolute path (so that
// nothing in it can read as an option of the opener).
QString normalisedTarget(const QString& target)
{
    if (hasScheme(target))
        return target;
    return QFileInfo(target).absoluteFilePath();
}

}  // namespace

// The whole set is replaced at once, so a caller can restore the earlier state by passing the
// returned set back in.
LinkOpenerServices SetLinkOpenerServices(const LinkOpenerServices& next)
{
    LinkOpenerServices previous = services();
    services() = next;
    return previous;
}

QStringList OpenCommandFromTemplate(const QString& commandTemplate, const QString& target)
{
    QString head = commandTemplate;
    // The quoted form is searched first so that the cut also drops its opening quote. For example,
    // `opener "%1"` is cut to `opener `, which gives ["opener", target]. A template with no
    // placeholder, such as "xdg-open", is kept whole.
    qsizetype at = head.indexOf(QStringLiteral("\"%1\""));
    if (at < 0)
        at = head.indexOf(QStringLiteral("%1"));
    if (at >= 0)
        head.truncate(at);
    QStringList argv = QProcess::splitCommand(head);
    argv.append(target);
    return argv;
}

int OpenLink(const QString& target, int /*showCommand*/)
{
    const LinkOpenerServices& s = services();
    // Empty std::function members fall back to the real Qt calls, chosen again on every call.
    const auto openUrl = s.openUrl ? s.openUrl : realOpenUrl;
    const auto start = s.startDetached ? s.startDetached : realStartDetached;

    // 31 is left as the result when the desktop refuses and no fallback command can be built.
    int code = SE_ERR_NOASSOC;
    // An empty target and a missing file both skip the desktop and keep code 2. Every path that
    // does not return here goes on to the fallback opener.
    if (target.isEmpty()) {
        code = ERROR_FILE_NOT_FOUND;
    } else if (hasScheme(target)) {
        if (openUrl(QUrl(target)))
            return kOpened;
    } else if (!QFileInfo::exists(target)) {
        code = ERROR_FILE_NOT_FOUND;
    } else if (openUrl(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()))) {
        return kOpened;
    }

    // The desktop refused: hand the target to the web-page opener, as one argument.
    const QString tmpl = s.fallbackTemplate.isEmpty() ? QStringLiteral("xdg-open") : s.fallbackTemplate;
    QStringList argv = OpenCommandFromTemplate(tmpl, normalisedTarget(target));
    // Fewer than two words means the cut template held no program, for example a template that is
    // just "%1". The earlier code is returned without starting anything.
    if (argv.size() < 2)
        return code;
    const QString program = argv.takeFirst();
    // A failed start reports 2, whatever code the desktop step had left.
    return start(program, argv) ? kOpened : ERROR_FILE_NOT_FOUND;
}

QString OpenErrorText(int code)
{
    // Stays null for codes not listed, which selects the generic text below.
    const char* text = nullptr;
    switch (code) {
    case 0: text = QT_TRANSLATE_NOOP("OpenLink", "The operating system is out\nof memory or resources."); break;
    case 2: text = QT_TRANSLATE_NOOP("OpenLink", "The specified file was not found."); break;
    case 3: text = QT_TRANSLATE_NOOP("OpenLink", "The specified path was not found."); break;
    case 5: text = QT_TRANSLATE_NOOP("OpenLink", "The operating system denied\naccess to the specified file."); break;
    case 8: text = QT_TRANSLATE_NOOP("OpenLink", "There was not enough memory to complete the operation."); break;
    case 11: text = QT_TRANSLATE_NOOP("OpenLink", "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."); break;
    case 26: text = QT_TRANSLATE_NOOP("OpenLink", "A sharing violation occurred. "); break;
    case 27: text = QT_TRANSLATE_NOOP("OpenLink", "The filename association is\nincomplete or invalid."); break;
    case 28: text = QT_TRANSLATE_NOOP("OpenLink", "The DDE transaction could not\nbe completed because the request timed out."); break;
    case 29: text = QT_TRANSLATE_NOOP("OpenLink", "The DDE transaction failed."); break;
    case 30: text = QT_TRANSLATE_NOOP("OpenLink", "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."); break;
    case 31: text = QT_TRANSLATE_NOOP("OpenLink", "There is no application associated\nwith the given filename extension."); break;
    case 32: text = QT_TRANSLATE_NOOP("OpenLink", "The specified dynamic-link library was not found."); break;
    default: break;
    }
    QString detail;
    if (text)
        detail = QCoreApplication::translate("OpenLink", text);
    else
        detail = QCoreApplication::translate("OpenLink", "Unknown Error (%d) occurred.").replace(QStringLiteral("%d"), QString::number(code));
    // The detail is put in place of the "%s" of the IDS_OPEN_LINK resource string.
    return LoadString(IDS_OPEN_LINK).replace(QStringLiteral("%s"), detail);
}

void ReportOpenError(int code, QWidget* parent)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("OpenLink", "Error"), OpenErrorText(code),
                    QMessageBox::Ok, parent);
    box.exec();
}
