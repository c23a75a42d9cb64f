// Functions of the global object: intervals, parsing, escaping, ASSetPropFlags.
#include "flash/avm1/Builtins.h"

#include <QUrl>
#include <cmath>
#include <limits>

namespace flash::avm1::Builtins {

namespace {

// Accepts two forms: (function, ms, args...) and (object, methodName, ms, args...). It returns the
// id from addInterval as a Number, and undefined when the arguments fit neither form.
Value Interval(Machine& m, std::vector<Value>& args, bool once)
{
    if (args.empty())
        return Value();
    if (args[0].isObject() && args[0].o->kind == Kind::Function) {
        const double ms = m.toNumber(Arg(args, 1));
        // The min keeps the start inside the vector when only the function was passed, giving an
        // empty rest.
        std::vector<Value> rest(args.begin() + std::min<std::size_t>(2, args.size()), args.end());
        return Value(double(m.addInterval(Value(), args[0], QString(), ms, std::move(rest), once)));
    }
    // In the method form the name is converted with toString. For example, setInterval(o, "tick",
    // 100, 1) registers o, "tick", 100 ms and extra arguments [1].
    if (args.size() < 3 || !args[0].isObject())
        return Value();
    const double ms = m.toNumber(args[2]);
    std::vector<Value> rest(args.begin() + 3, args.end());
    return Value(double(m.addInterval(args[0], Value(), m.toString(args[1]), ms, std::move(rest), once)));
}

}  // namespace

void InstallGlobalFunctions(Machine& m)
{
    const ObjectPtr& g = m.global;
    m.constant(g, QStringLiteral("NaN"), Value(std::numeric_limits<double>::quiet_NaN()));
    m.constant(g, QStringLiteral("Infinity"), Value(std::numeric_limits<double>::infinity()));
    m.method(g, QStringLiteral("setInterval"), [](Machine& m, const Value&, std::vector<Value>& args) { return Interval(m, args, false); });
    // setTimeout uses the same path with once set. The single clear lambda below serves both
    // clearInterval and clearTimeout.
    m.method(g, QStringLiteral("setTimeout"), [](Machine& m, const Value&, std::vector<Value>& args) { return Interval(m, args, true); });
    auto clear = [](Machine& m, const Value&, std::vector<Value>& args) {
        m.clearInterval(m.toInt32(Arg(args, 0)));
        return Value();
    };
    m.method(g, QStringLiteral("clearInterval"), clear);
    m.method(g, QStringLiteral("clearTimeout"), clear);
    // updateAfterEvent, and showRedrawRegions below, do nothing and return undefined.
    m.method(g, QStringLiteral("updateAfterEvent"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); });
    m.method(g, QStringLiteral("isNaN"), [](Machine& m, const Value&, std::vector<Value>& args) { return Value(std::isnan(m.toNumber(Arg(args, 0)))); });
    m.method(g, QStringLiteral("isFinite"), [](Machine& m, const Value&, std::vector<Value>& args) { return Value(std::isfinite(m.toNumber(Arg(args, 0)))); });
    m.method(g, QStringLiteral("parseFloat"), [](Machine& m, const Value&, std::vector<Value>& args) {
        const QString s = m.toString(Arg(args, 0)).trimmed();
        // The longest prefix that reads as a number.
        qsizetype end = 0;
        // A sign is accepted only at the start or right after e. A dot is accepted only once and
        // before any exponent, and e only after a digit.
        bool digits = false, dot = false, exp = false;
        while (end < s.size()) {
            const QChar c = s[end];
            if (c.isDigit()) {
                digits = true;
            } else if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && (end == 0 || s[end - 1].toLower() == QLatin1Char('e'))) {
            } else if (c == QLatin1Char('.') && !dot && !exp) {
                dot = true;
            } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && digits && !exp) {
                exp = true;
            } else {
                break;
            }
            ++end;
        }
        bool ok = false;
        QString prefix = s.left(end);
        while (!prefix.isEmpty()) {
            const double d = prefix.toDouble(&ok);
            if (ok)
                return Value(d);
            prefix.chop(1);
        }
        return Value(std::numeric_limits<double>::quiet_NaN());
    });
    m.method(g, QStringLiteral("parseInt"), [](Machine& m, const Value&, std::vector<Value>& args) {
        QString s = m.toString(Arg(args, 0)).trimmed();
        // A missing or undefined radix is 0, meaning it is chosen from the text.
        int radix = args.size() > 1 && !args[1].isUndefined() ? m.toInt32(args[1]) : 0;
        bool negative = false;
        if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
            negative = s[0] == QLatin1Char('-');
            s = s.mid(1);
        }
        // With an automatic or hex radix, a 0x prefix is stripped and parsed as hex, so "0x1F"
        // gives 31. With an automatic radix, a leading 0 on a longer string selects octal, so
        // "012" gives 10 and "08" gives NaN.
        if ((radix == 0 || radix == 16) && (s.startsWith(QLatin1String("0x")) || s.startsWith(QLatin1String("0X")))) {
            radix = 16;
            s = s.mid(2);
        } else if (radix == 0 && s.size() > 1 && s.startsWith(QLatin1Char('0'))) {
            radix = 8;
        }
        if (radix == 0)
            radix = 10;
        if (radix < 2 || radix > 36)
            return Value(std::numeric_limits<double>::quiet_NaN());
        double v = 0;
        qsizetype i = 0;
        for (; i < s.size(); ++i) {
            const int c = s[i].toLower().unicode();
            // Non-alphanumeric characters map to 99, which is at least any radix, so parsing stops
            // at the first invalid character and "12abc" gives 12 in base 10.
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
            if (d >= radix)
                break;
            v = v * radix + d;
        }
        // No digits read gives NaN.
        if (i == 0)
            return Value(std::numeric_limits<double>::quiet_NaN());
        return Value(negative ? -v : v);
    });
    m.method(g, QStringLiteral("escape"), [](Machine& m, const Value&, std::vector<Value>& args) {
        // From version 6 the UTF-8 bytes are encoded, otherwise Latin-1. Each non-alphanumeric
        // byte becomes %XX in uppercase hex, so a space gives %20.
        const QByteArray bytes = m.version() >= 6 ? m.toString(Arg(args, 0)).toUtf8() : m.toString(Arg(args, 0)).toLatin1();
        QString out;
        for (unsigned char c : bytes) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                out += QLatin1Char(char(c));
            else
                out += QStringLiteral("%%1").arg(int(c), 2, 16, QLatin1Char('0')).toUpper();
        }
        return Value(out);
    });
    m.method(g, QStringLiteral("unescape"), [](Machine& m, const Value&, std::vector<Value>& args) {
        // Undoes escape: percent-decodes the Latin-1 bytes and then reads them as UTF-8 or Latin-1
        // by the same version test.
        const QByteArray bytes = QByteArray::fromPercentEncoding(m.toString(Arg(args, 0)).toLatin1());
        return Value(m.version() >= 6 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
    });
    m.method(g, QStringLiteral("ASSetPropFlags"), [](Machine& m, const Value&, std::vector<Value>& args) {
        if (args.size() < 3 || !args[0].isObject())
            return Value();
        const ObjectPtr& o = args[0].o;
        // Only the low three bits of set and clear are used.
        const int set = m.toInt32(args[2]) & 7, clear = args.size() > 3 ? m.toInt32(args[3]) & 7 : 0;
        // Clearing happens before setting, so a bit in both ends up set. For example, flags 1 with
        // set 2 and clear 1 become 2.
        auto apply = [&](Property& p) { p.flags = std::uint8_t((p.flags & ~clear) | set); };
        // A null name list affects every property in props. An array gives one name per item, and
        // any other value is split on commas and trimmed. Names not found among the object's own
        // properties are skipped.
        if (args[1].type == Value::Null) {
            for (auto it = o->props.begin(); it != o->props.end(); ++it)
                apply(*it);
        } else {
            QStringList names;
            if (args[1].isObject() && args[1].o->kind == Kind::Array)
                for (const Value& v : static_cast<ArrayObject*>(args[1].o.get())->items)
                    names << m.toString(v);
            else
                names = m.toString(args[1]).split(QLatin1Char(','));
            for (const QString& n : names)
                if (Property* p = o->own(m.key(n.trimmed())))
                    apply(*p);
        }
        return Value();
    });
    // Always returns the same fixed version string.
    m.method(g, QStringLiteral("getVersion"), [](Machine&, const Value&, std::vector<Value>&) { return Value(QStringLiteral("LNX 9,0,999,0")); });
    m.method(g, QStringLiteral("showRedrawRegions"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); });
}

}  // namespace flash::avm1::Builtins
