/*
 * Reads one integer from an INI file in a single forward pass, stopping at the first matching key
 * inside the first section whose name matches.
 */
#include "platform/PrivateProfile.h"

#include <QFile>

#include <cstdint>

namespace platform {
namespace {

// Leading digits of `value` after blanks and an optional sign; no digits gives 0.
int parseLeadingInt(const QByteArray& value)
{
    qsizetype i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    std::uint32_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(value[i] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

}  // namespace

int GetPrivateProfileInt(const QString& section, const QString& key, int defaultValue, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray wantedSection = section.toUtf8().toLower();
    const QByteArray wantedKey = key.toUtf8().toLower();

    bool inSection = false;
    bool firstLine = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // A UTF-8 byte order mark on the first line would otherwise hide a section header there.
        if (firstLine && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        firstLine = false;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // A header without ']' takes the rest of the line as its name.
            const QByteArray name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toLower();
            // Only the first section of the name is read.
            if (inSection)
                return defaultValue;
            inSection = name == wantedSection;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        // Keys are compared trimmed and lowercased: "Count = 7" matches key "count" and gives 7,
        // while "Count=" gives 0.
        if (line.left(eq).trimmed().toLower() == wantedKey)
            return parseLeadingInt(line.mid(eq + 1));
    }
    return defaultValue;
}

}  // namespace platform
