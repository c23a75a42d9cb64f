#pragma once

#include <QString>
#include <memory>

namespace flash::avm1 {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// One ActionScript value. Strings and objects are shared; numbers are doubles.
struct Value {
    enum Type : std::uint8_t { Undefined, Null, Bool, Number, String, Object };
    Type type = Undefined;
    bool b = false;
    double n = 0;
    QString s;
    ObjectPtr o;

    Value() = default;
    Value(double v) : type(Number), n(v) {}
    Value(int v) : type(Number), n(v) {}
    Value(bool v) : type(Bool), b(v) {}
    Value(const QString& v) : type(String), s(v) {}
    Value(QString&& v) : type(String), s(std::move(v)) {}
    Value(const char* v) : type(String), s(QString::fromUtf8(v)) {}
    Value(ObjectPtr v) : type(v ? Object : Null), o(std::move(v)) {}
    static Value null()
    {
        Value v;
        v.type = Null;
        return v;
    }
    bool isUndefined() const { return type == Undefined; }
    bool isNullish() const { return type == Undefined || type == Null; }
    bool isObject() const { return type == Object; }
    bool isNumber() const { return type == Number; }
    bool isString() const { return type == String; }
};

// Flash's number formatting: 15 significant digits, exponents without padding.
QString NumberToString(double v);
// Flash's string to number: decimal, hexadecimal with 0x, surrounding white space; NaN otherwise.
double StringToNumber(const QString& s, int swfVersion);

}  // namespace flash::avm1
