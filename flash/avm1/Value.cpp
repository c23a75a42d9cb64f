/*
 * Converts between doubles and strings the way Flash prints and parses numbers. NumberToString
 * names NaN and the infinities, prints whole numbers below 1e15 as integers, and prints everything
 * else with 15 significant digits and no leading zeros in the exponent. StringToNumber trims white
 * space, then tries hexadecimal, the Infinity spellings and a character check before parsing.
 * Neither function keeps any state.
 */
#include "flash/avm1/Value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace flash::avm1 {

QString NumberToString(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (v == 0)
        return QStringLiteral("0");
    // Whole numbers under 1e15 fit a qint64 exactly, so they print with no decimal point and no
    // exponent.
    if (std::fabs(v) < 1e15 && v == std::trunc(v))
        return QString::number(qint64(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    // "1e+021"/"1e-07" styles become "1e+21"/"1e-7".
    char* e = std::strchr(buf, 'e');
    if (e) {
        char* digits = e + 2;
        char* p = digits;
        // Skips leading zeros but keeps the last digit: in "1e-07" digits points at "07", which
        // becomes "7". e + 2 steps over the sign that %g always writes after the 'e'.
        while (*p == '0' && p[1])
            ++p;
        std::memmove(digits, p, std::strlen(p) + 1);
    }
    return QString::fromLatin1(buf);
}

double StringToNumber(const QString& text, int swfVersion)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return swfVersion >= 5 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    bool ok = false;
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X'))) {
        const qint64 h = s.mid(2).toLongLong(&ok, 16);
        // The value is cut to 32 signed bits, so "0xFFFFFFFF" reads as -1. A bare "0x" fails the
        // length test and then gives NaN at the character check.
        return ok ? double(std::int32_t(h)) : std::numeric_limits<double>::quiet_NaN();
    }
    if (s == QLatin1String("Infinity") || s == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (s == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    for (QChar c : s) {
        // toDouble would take "inf" and "nan"; Flash takes only digits, signs, points, exponents.
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('e') ||
              c == QLatin1Char('E')))
            return std::numeric_limits<double>::quiet_NaN();
    }
    const double d = s.toDouble(&ok);
    return ok ? d : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace flash::avm1
