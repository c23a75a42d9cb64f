// Number and Boolean.
#include "flash/avm1/Builtins.h"

#include <cmath>
#include <limits>

namespace flash::avm1::Builtins {

namespace {

// Accepts a primitive number, a Number wrapper (its stored primitive) or any other value through
// toNumber. Calling Number's methods on a string such as "12" converts it rather than failing.
double Num(Machine& m, const Value& self)
{
    if (self.isNumber())
        return self.n;
    if (self.isObject() && self.o->kind == Kind::Number)
        return self.o->primitive.n;
    return m.toNumber(self);
}

// Non-decimal radices format only the integer part: 255 in radix 16 gives "ff", and -10.7 in radix
// 2 truncates to 10 and gives "-1010".
QString Radix(double v, int radix)
{
    // Radix 10, a radix outside 2–36, NaN, infinities and magnitudes of 9e15 or more all use the
    // ordinary decimal form. This also keeps the qint64 conversion within range.
    if (radix == 10 || radix < 2 || radix > 36 || !std::isfinite(v) || std::fabs(v) >= 9e15)
        return NumberToString(v);
    const bool negative = v < 0;
    // Digits are produced lowest first and prepended, so the string reads highest digit first.
    qint64 n = qint64(std::fabs(std::trunc(v)));
    QString out = n == 0 ? QStringLiteral("0") : QString();
    while (n > 0) {
        out.prepend(QLatin1Char("0123456789abcdefghijklmnopqrstuvwxyz"[n % radix]));
        n /= radix;
    }
    return negative ? QLatin1Char('-') + out : out;
}

}  // namespace

void InstallNumberBoolean(Machine& m)
{
    // The prototype is itself a Number object holding 0, so its methods called on the prototype
    // see 0.
    ObjectPtr np = m.newObject();
    np->kind = Kind::Number;
    np->primitive = Value(0.0);
    m.numberProto = np;
    auto number = m.defineClass(QStringLiteral("Number"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(args.empty() ? 0.0 : m.toNumber(args[0]));
    }, np);
    // Called as a function, Number returns a primitive. Constructed with new, it returns a wrapper
    // object made by toObject. Both give 0 with no arguments.
    number->constructNative = [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(m.toObject(Value(args.empty() ? 0.0 : m.toNumber(args[0]))));
    };
    m.constant(number, QStringLiteral("MAX_VALUE"), Value(std::numeric_limits<double>::max()));
    // MIN_VALUE is the smallest positive denormal double, not the smallest normal one.
    m.constant(number, QStringLiteral("MIN_VALUE"), Value(std::numeric_limits<double>::denorm_min()));
    m.constant(number, QStringLiteral("NaN"), Value(std::numeric_limits<double>::quiet_NaN()));
    m.constant(number, QStringLiteral("POSITIVE_INFINITY"), Value(std::numeric_limits<double>::infinity()));
    m.constant(number, QStringLiteral("NEGATIVE_INFINITY"), Value(-std::numeric_limits<double>::infinity()));
    m.method(np, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        // A missing or undefined radix means 10. Other values go through toInt32 and then Radix's
        // range check.
        const int radix = args.empty() || args[0].isUndefined() ? 10 : m.toInt32(args[0]);
        return Value(Radix(Num(m, self), radix));
    });
    m.method(np, QStringLiteral("valueOf"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(Num(m, self)); });

    ObjectPtr bp = m.newObject();
    bp->kind = Kind::Boolean;
    bp->primitive = Value(false);
    m.booleanProto = bp;
    auto boolean = m.defineClass(QStringLiteral("Boolean"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(!args.empty() && m.toBool(args[0]));
    }, bp);
    boolean->constructNative = [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(m.toObject(Value(!args.empty() && m.toBool(args[0]))));
    };
    // Unlike Num, this does no conversion: anything that is neither a boolean nor a Boolean
    // wrapper counts as false.
    auto boolOf = [](const Value& self) {
        if (self.type == Value::Bool)
            return self.b;
        return self.isObject() && self.o->kind == Kind::Boolean && self.o->primitive.b;
    };
    m.method(bp, QStringLiteral("toString"), [boolOf](Machine&, const Value& self, std::vector<Value>&) {
        return Value(boolOf(self) ? QStringLiteral("true") : QStringLiteral("false"));
    });
    m.method(bp, QStringLiteral("valueOf"), [boolOf](Machine&, const Value& self, std::vector<Value>&) { return Value(boolOf(self)); });
}

}  // namespace flash::avm1::Builtins
