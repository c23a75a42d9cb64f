/*
 * Reads and writes the stored settings in the per-user native settings store. Each load opens its
 * own QSettings, reads group "Settings" one value at a time and falls back to defaults. Each save
 * writes all six values and syncs at once.
 */
#include "app/Settings.h"

#include <QSettings>

namespace {

QSettings openProfile()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orbelin"), QStringLiteral("Tessaly"));
}

std::uint32_t readNumber(const QSettings& s, const char* key, std::uint32_t fallback)
{
    bool ok = false;
    // Reads through text, so a value stored as a string or as a number parses alike; "-1" gives
    // 4294967295 after the cast.
    const qlonglong v = s.value(QLatin1String(key)).toString().toLongLong(&ok);
    return ok ? std::uint32_t(v) : fallback;
}

}  // namespace

std::uint32_t ParseFourccText(const QString& text)
{
    std::uint64_t v = 0;
    int i = 0;
    // Only ASCII '0'-'9' count and reading stops at the first other character, so "12ab" gives 12
    // and "ab" gives 0.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        v = (v * 10 + std::uint64_t(text[i].unicode() - u'0')) & 0xFFFFFFFFull;  // wraps as the C library's %u reading does
    return std::uint32_t(v);
}

StoredSettings LoadStoredSettings(const QString& documents)
{
    QSettings s = openProfile();
    s.beginGroup(QStringLiteral("Settings"));
    StoredSettings r;
    r.lastPath = s.value(QStringLiteral("LastPath"), documents).toString();
    bool ok = false;
    const int profile = s.value(QStringLiteral("Profile")).toString().toInt(&ok);
    // A non-numeric or negative profile becomes 0.
    r.profile = ok ? profile : 0;
    if (r.profile < 0)
        r.profile = 0;
    r.output = s.value(QStringLiteral("Output"), documents + QStringLiteral("/Orbelin")).toString();
    r.quality = readNumber(s, "Quality", 80);
    r.framesPerSecond = readNumber(s, "FramePerSec", 15);
    // Without the key, the struct's default FOURCC stays.
    if (s.contains(QStringLiteral("CompressorFOURCC")))
        r.compressorFourcc = ParseFourccText(s.value(QStringLiteral("CompressorFOURCC")).toString());
    return r;
}

void SaveStoredSettings(const StoredSettings& settings)
{
    QSettings s = openProfile();
    s.beginGroup(QStringLiteral("Settings"));
    s.setValue(QStringLiteral("LastPath"), settings.lastPath);
    s.setValue(QStringLiteral("Profile"), settings.profile);
    s.setValue(QStringLiteral("Output"), settings.output);
    s.setValue(QStringLiteral("Quality"), settings.quality);
    s.setValue(QStringLiteral("FramePerSec"), settings.framesPerSecond);
    // Written as decimal text so that ParseFourccText reads it back on the next load.
    s.setValue(QStringLiteral("CompressorFOURCC"), QString::number(settings.compressorFourcc));
    s.endGroup();
    // sync writes to storage now rather than when the QSettings object is destroyed.
    s.sync();
}
