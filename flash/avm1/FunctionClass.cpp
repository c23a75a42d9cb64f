// Function: call and apply.
#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

// Registers Function on the machine's shared function prototype. Called as a constructor it only
// returns its receiver; call, apply and toString are added to that same prototype.
void InstallFunction(Machine& m)
{
    ObjectPtr p = m.functionProto;
    m.defineClass(QStringLiteral("Function"), [](Machine&, const Value& self, std::vector<Value>&) { return self; }, p);
    m.method(p, QStringLiteral("call"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        // The first argument becomes this, or undefined when there are none. Everything after it
        // is passed on in order, so f.call(o, 1, 2) calls f with this set to o and the arguments
        // (1, 2).
        Value thisArg = args.empty() ? Value() : args[0];
        std::vector<Value> rest;
        if (args.size() > 1)
            rest.assign(args.begin() + 1, args.end());
        return m.call(self, thisArg, std::move(rest));
    });
    m.method(p, QStringLiteral("apply"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        Value thisArg = args.empty() ? Value() : args[0];
        std::vector<Value> rest;
        // A missing or non-object second argument gives an empty argument list.
        if (args.size() > 1 && args[1].isObject()) {
            // The length is clamped to 0..65535, so a negative length yields no arguments and a
            // huge one stops at 65535 reads.
            const int n = std::clamp(m.toInt32(m.get(args[1], QStringLiteral("length"))), 0, 65535);
            for (int i = 0; i < n; ++i)
                rest.push_back(m.get(args[1], QString::number(i)));
        }
        return m.call(self, thisArg, std::move(rest));
    });
    m.method(p, QStringLiteral("toString"), [](Machine&, const Value&, std::vector<Value>&) { return Value(QStringLiteral("[type Function]")); });
}

}  // namespace flash::avm1::Builtins
