// String: methods work on primitives and on String objects alike.
#include "flash/avm1/Builtins.h"

#include <cmath>

namespace flash::avm1::Builtins {

namespace {

// Returns the string itself for a primitive, the wrapped primitive for a String object, and
// otherwise the result of m.toString, so every prototype method below also works when called on a
// non-string this.
QString Str(Machine& m, const Value& self)
{
    if (self.isString())
        return self.s;
    if (self.isObject() && self.o->kind == Kind::String)
        return self.o->primitive.s;
    return m.toString(self);
}

// Undefined gives the caller's fallback and NaN gives 0; other numbers are clamped to ±1e12 before
// truncation so infinities and huge values fit qsizetype, e.g. 2.7 becomes 2 and -Infinity becomes
// -1e12.
qsizetype Index(Machine& m, const Value& v, qsizetype fallback)
{
    if (v.isUndefined())
        return fallback;
    const double d = m.toNumber(v);
    if (std::isnan(d))
        return 0;
    return qsizetype(std::clamp(d, -1e12, 1e12));
}

}  // namespace

void InstallString(Machine& m)
{
    // The prototype is itself a String object with an empty primitive, so Str on the prototype
    // yields an empty string.
    ObjectPtr p = m.newObject();
    p->kind = Kind::String;
    p->primitive = Value(QString());
    m.stringProto = p;
    // Called as a function, String converts its first argument to a primitive string; with no
    // argument it returns the empty string.
    auto ctor = m.defineClass(QStringLiteral("String"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(args.empty() ? QString() : m.toString(args[0]));
    }, p);
    // With new, the same conversion is wrapped into an object through toObject.
    ctor->constructNative = [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(m.toObject(Value(args.empty() ? QString() : m.toString(args[0]))));
    };
    m.method(ctor, QStringLiteral("fromCharCode"), [](Machine& m, const Value&, std::vector<Value>& args) {
        QString s;
        for (const Value& v : args)
            s += QChar(char16_t(m.toInt32(v) & 0xFFFF));
        return Value(s);
    });
    m.method(p, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(Str(m, self)); });
    m.method(p, QStringLiteral("valueOf"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(Str(m, self)); });
    m.method(p, QStringLiteral("charAt"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        const qsizetype i = Index(m, Arg(args, 0), 0);
        // An index outside the string gives the empty string.
        return Value(i >= 0 && i < s.size() ? QString(s[i]) : QString());
    });
    m.method(p, QStringLiteral("charCodeAt"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        const qsizetype i = Index(m, Arg(args, 0), 0);
        // An index outside the string gives NaN.
        return i >= 0 && i < s.size() ? Value(double(s[i].unicode())) : Value(std::nan(""));
    });
    m.method(p, QStringLiteral("concat"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        QString s = Str(m, self);
        for (const Value& v : args)
            s += m.toString(v);
        // The length is checked only after all arguments are appended; going over kMaxStringLength
        // aborts the script.
        if (s.size() > Machine::kMaxStringLength)
            throw AbortScript{};
        return Value(s);
    });
    m.method(p, QStringLiteral("indexOf"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        // The start is clamped into [0, size], so a negative start searches from the beginning.
        const qsizetype from = std::clamp<qsizetype>(Index(m, Arg(args, 1), 0), 0, s.size());
        return Value(double(s.indexOf(m.toString(Arg(args, 0)), from)));
    });
    m.method(p, QStringLiteral("lastIndexOf"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        // The start defaults to the length, so the whole string is searched; a negative start
        // returns -1 without searching, and a larger one is capped at the size.
        const qsizetype from = Index(m, Arg(args, 1), s.size());
        if (from < 0)
            return Value(-1.0);
        return Value(double(s.lastIndexOf(m.toString(Arg(args, 0)), std::min(from, s.size()))));
    });
    m.method(p, QStringLiteral("slice"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        qsizetype a = Index(m, Arg(args, 0), 0), b = Index(m, Arg(args, 1), s.size());
        // Negative bounds count from the end: on "hello", slice(-3) gives a = 5 - 3 = 2 and b = 5,
        // so "llo".
        if (a < 0)
            a = std::max<qsizetype>(0, s.size() + a);
        if (b < 0)
            b = std::max<qsizetype>(0, s.size() + b);
        a = std::min(a, s.size());
        b = std::min(b, s.size());
        // Reversed bounds give the empty string; unlike substring they are not swapped.
        return Value(b > a ? s.mid(a, b - a) : QString());
    });
    m.method(p, QStringLiteral("substring"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        qsizetype a = std::clamp<qsizetype>(Index(m, Arg(args, 0), 0), 0, s.size());
        qsizetype b = std::clamp<qsizetype>(Index(m, Arg(args, 1), s.size()), 0, s.size());
        // Reversed bounds are swapped, so substring(4, 1) on "hello" gives "ell".
        if (a > b)
            std::swap(a, b);
        return Value(s.mid(a, b - a));
    });
    m.method(p, QStringLiteral("substr"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        // A negative start counts from the end and the length defaults to the rest; on "hello",
        // substr(-3, 2) gives a = 2 and "ll", and a negative length gives "".
        qsizetype a = Index(m, Arg(args, 0), 0);
        if (a < 0)
            a = std::max<qsizetype>(0, s.size() + a);
        a = std::min(a, s.size());
        qsizetype n = Index(m, Arg(args, 1), s.size() - a);
        if (n < 0)
            n = 0;
        return Value(s.mid(a, n));
    });
    m.method(p, QStringLiteral("split"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const QString s = Str(m, self);
        std::vector<Value> parts;
        // No separator, or an undefined one, gives a one-element array holding the whole string.
        if (args.empty() || args[0].isUndefined()) {
            parts.emplace_back(s);
        } else {
            const QString sep = m.toString(args[0]);
            // The limit applies only when a defined second argument is passed; a limit of 0 or
            // below yields an empty array.
            const qsizetype limit = args.size() > 1 && !args[1].isUndefined() ? Index(m, args[1], 0) : qsizetype(Machine::kMaxArrayLength);
            // An empty separator splits into single UTF-16 code units.
            if (sep.isEmpty()) {
                for (QChar c : s)
                    if (qsizetype(parts.size()) < limit)
                        parts.emplace_back(QString(c));
            } else {
                // QString::split keeps empty parts, so "a,,b" split on "," gives "a", "" and "b".
                for (const QString& part : s.split(sep))
                    if (qsizetype(parts.size()) < limit)
                        parts.emplace_back(part);
            }
        }
        return Value(ObjectPtr(m.newArray(std::move(parts))));
    });
    m.method(p, QStringLiteral("toLowerCase"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(Str(m, self).toLower()); });
    m.method(p, QStringLiteral("toUpperCase"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(Str(m, self).toUpper()); });
}

}  // namespace flash::avm1::Builtins
