// Error.
#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

void InstallError(Machine& m)
{
    ObjectPtr p = m.newObject();
    m.errorProto = p;
    // Stores message on the instance only when a defined first argument is given. Otherwise the
    // prototype's default shows through.
    m.defineClass(QStringLiteral("Error"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (self.isObject() && !args.empty() && !args[0].isUndefined())
            m.set(self, QStringLiteral("message"), args[0]);
        return Value();
    }, p);
    // Defaults live on the prototype, so every Error without its own message reads this one.
    m.constant(p, QStringLiteral("message"), Value(QStringLiteral("Error")), 0);
    m.constant(p, QStringLiteral("name"), Value(QStringLiteral("Error")), 0);
    m.method(p, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        // Returns only the message; name is not part of the string.
        return Value(m.toString(m.get(self, QStringLiteral("message"))));
    });
}

}  // namespace flash::avm1::Builtins
