/*
 * Read-only properties dialog for one path. The constructor stats the path twice, once without
 * following a link and once following it. From those results it builds a kind text, then adds one
 * selectable plain-text row for each field. Each row is also kept in m_rows, so Value can look a
 * field up by its name. Helpers turn times, user and group ids, and mode bits into text.
 */
#include "browse/FilePropertiesDlg.h"

#include "platform/FileSystem.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace {

QString dateText(std::int64_t seconds)
{
    // Zero seconds stands for a time the file system did not report.
    if (seconds == 0)
        return QStringLiteral("Unknown");
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::LongFormat);
}

QString userName(unsigned uid)
{
    // An id with no entry in the user database is shown as its number.
    if (const passwd* pw = getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString groupName(unsigned gid)
{
    if (const group* gr = getgrgid(gid))
        return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(gid);
}

}  // namespace

QString CFilePropertiesDlg::PermissionText(unsigned mode)
{
    QString s;
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & (0400u >> i)) ? QChar::fromLatin1(letters[i]) : u'-';
    return s;
}

CFilePropertiesDlg::CFilePropertiesDlg(const QString& path, QWidget* parent) : QDialog(parent)
{
    // A path with no file-name part, such as a root, shows the whole path as its name.
    const QString name = platform::DisplayName(platform::FileNameOf(path).isEmpty() ? path : platform::FileNameOf(path));
    setWindowTitle(QStringLiteral("%1 Properties").arg(name));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    platform::FileStat link, st;
    // The unfollowed stat tells whether the name exists at all; the followed one gives the
    // target's details. A dangling link is therefore found but shows no details.
    const bool haveLink = platform::StatPath(path, &link, false);
    const bool have = platform::StatPath(path, &st, true);
    QString kind;
    // A dangling link leaves the kind empty and becomes "Link"; a link to a folder reads "Folder
    // (link)".
    if (!haveLink)
        kind = QStringLiteral("Not found");
    else if (st.isDir)
        kind = QStringLiteral("Folder");
    else if (have)
        kind = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
    if (link.isLink)
        kind += kind.isEmpty() ? QStringLiteral("Link") : QStringLiteral(" (link)");

    auto* formOwner = form;
    // The rows are rebuilt from empty each time the dialog is built.
    m_rows.clear();
    auto add = [&](const QString& field, const QString& value) {
        auto* label = new QLabel(value);
        label->setTextFormat(Qt::PlainText);  // a name is never markup
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        formOwner->addRow(field + u':', label);
        // Kept next to the form so that Value can read the label back by field name.
        m_rows.append({field, label});
    };
    add(QStringLiteral("Name"), name);
    add(QStringLiteral("Kind"), kind);
    add(QStringLiteral("Location"), platform::DisplayName(platform::FolderOf(path)));
    if (have) {
        // Folders show no size.
        if (!st.isDir)
            add(QStringLiteral("Size"), QStringLiteral("%1 (%2 bytes)")
                                            .arg(QLocale().formattedDataSize(st.size), QLocale().toString(qlonglong(st.size))));
        add(QStringLiteral("Created"), dateText(st.created));
        add(QStringLiteral("Modified"), dateText(st.modified));
        add(QStringLiteral("Accessed"), dateText(st.accessed));
        add(QStringLiteral("Owner"), QStringLiteral("%1 (group %2)").arg(userName(st.uid), groupName(st.gid)));
        add(QStringLiteral("Permissions"), PermissionText(st.mode));
        QStringList attrs;
        if (st.compressed)
            attrs << QStringLiteral("compressed");
        if (st.encrypted)
            attrs << QStringLiteral("encrypted");
        // The row appears only when at least one attribute is set.
        if (!attrs.isEmpty())
            add(QStringLiteral("Attributes"), attrs.join(QStringLiteral(", ")));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString CFilePropertiesDlg::Value(const QString& field) const
{
    // The first row with that field wins; an unknown field gives an empty string.
    for (const auto& [f, label] : m_rows)
        if (f == field)
            return label->text();
    return {};
}
