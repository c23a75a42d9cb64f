// Math.
#include "flash/avm1/Builtins.h"

#include <cmath>

namespace flash::avm1::Builtins {

void InstallMath(Machine& m)
{
    ObjectPtr math = m.newObject();
    // Math itself is only DontEnum, so scripts may delete or replace it; the constants on it are
    // also ReadOnly and DontDelete.
    m.constant(m.global, QStringLiteral("Math"), Value(math), DontEnum);
    for (auto [name, value] : {std::pair{"PI", M_PI}, {"E", M_E}, {"LN2", M_LN2}, {"LN10", M_LN10}, {"LOG2E", M_LOG2E},
                               {"LOG10E", M_LOG10E}, {"SQRT2", M_SQRT2}, {"SQRT1_2", M_SQRT1_2}})
        m.constant(math, QString::fromLatin1(name), Value(value), DontEnum | DontDelete | ReadOnly);
    using F1 = double (*)(double);
    // Captureless lambdas convert to plain function pointers, so each entry fits F1. round is
    // floor(x + 0.5), so halves go upward: 2.5 gives 3 and -2.5 gives -2.
    const std::pair<const char*, F1> unary[] = {
        {"abs", [](double x) { return std::fabs(x); }},   {"acos", [](double x) { return std::acos(x); }},
        {"asin", [](double x) { return std::asin(x); }},  {"atan", [](double x) { return std::atan(x); }},
        {"ceil", [](double x) { return std::ceil(x); }},  {"cos", [](double x) { return std::cos(x); }},
        {"exp", [](double x) { return std::exp(x); }},    {"floor", [](double x) { return std::floor(x); }},
        {"log", [](double x) { return std::log(x); }},    {"sin", [](double x) { return std::sin(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},  {"tan", [](double x) { return std::tan(x); }},
        {"round", [](double x) { return std::floor(x + 0.5); }},
    };
    for (const auto& entry : unary) {
        const F1 fn = entry.second;  // a named copy: clang cannot capture a structured binding
        m.method(math, QString::fromLatin1(entry.first), [fn](Machine& m, const Value&, std::vector<Value>& args) {
            // Only the first argument is converted and any others are ignored; a call with no
            // argument gives NaN.
            return Value(fn(args.empty() ? std::nan("") : m.toNumber(args[0])));
        });
    }
    m.method(math, QStringLiteral("atan2"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(std::atan2(m.toNumber(Arg(args, 0)), m.toNumber(Arg(args, 1))));
    });
    m.method(math, QStringLiteral("pow"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(std::pow(m.toNumber(Arg(args, 0)), m.toNumber(Arg(args, 1))));
    });
    // min and max: NaN anywhere gives NaN; no argument gives the fold's identity.
    const auto fold = [&](const char* name, double identity, double (*pick)(double, double)) {
        m.method(math, QString::fromLatin1(name), [identity, pick](Machine& m, const Value&, std::vector<Value>& args) {
            if (args.empty())
                return Value(identity);
            double r = m.toNumber(args[0]);
            for (std::size_t i = 1; i < args.size(); ++i) {
                const double v = m.toNumber(args[i]);
                // Once r is NaN it stays NaN, but every later argument is still passed through
                // toNumber. For max(1, NaN, 3), r goes 1, NaN, NaN.
                r = std::isnan(v) || std::isnan(r) ? NAN : pick(r, v);
            }
            return Value(r);
        });
    };
    // The identities are what a call without arguments returns: min() gives Infinity and max()
    // gives -Infinity.
    fold("min", INFINITY, [](double a, double b) { return std::min(a, b); });
    fold("max", -INFINITY, [](double a, double b) { return std::max(a, b); });
    m.method(math, QStringLiteral("random"), [](Machine&, const Value&, std::vector<Value>&) { return Value(randomUnit()); });
}

}  // namespace flash::avm1::Builtins
