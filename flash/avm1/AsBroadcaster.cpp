// AsBroadcaster: listeners for any object; Key, Mouse and Stage use it.
#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

// Looks up the source's _listeners array at call time; if it is missing or not an array the
// broadcast does nothing. Each listener then gets the named method called with the same argument
// list.
void broadcastMessage(Machine& m, const ObjectPtr& source, const QString& message, std::vector<Value> args)
{
    const Value listeners = m.get(Value(source), QStringLiteral("_listeners"));
    if (!listeners.isObject() || listeners.o->kind != Kind::Array)
        return;
    // Listeners added or removed while broadcasting do not change this round.
    const std::vector<Value> copy = static_cast<ArrayObject*>(listeners.o.get())->items;
    for (const Value& l : copy) {
        // A script exception from one listener is caught and dropped, so the listeners after it in
        // the list are still called.
        try {
            m.callMethod(l, message, args);
        } catch (const ScriptThrow&) {
        }
    }
}

// Builds one set of three native functions. These same function objects sit on the global
// AsBroadcaster object and are installed by initialize on any object. They find their list through
// _listeners on whatever object they are called on.
void InstallAsBroadcaster(Machine& m)
{
    ObjectPtr bc = m.newObject();
    m.constant(m.global, QStringLiteral("AsBroadcaster"), Value(bc), DontEnum);
    auto add = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        const Value listeners = m.get(self, QStringLiteral("_listeners"));
        if (!listeners.isObject() || listeners.o->kind != Kind::Array || args.empty())
            return Value(false);
        auto& items = static_cast<ArrayObject*>(listeners.o.get())->items;
        // Strict equality decides duplicates: adding a listener already in the list answers true
        // but never adds a second entry.
        for (const Value& v : items)
            if (m.strictEquals(v, args[0]))
                return Value(true);
        items.push_back(args[0]);
        return Value(true);
    });
    auto remove = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        const Value listeners = m.get(self, QStringLiteral("_listeners"));
        if (!listeners.isObject() || listeners.o->kind != Kind::Array || args.empty())
            return Value(false);
        auto& items = static_cast<ArrayObject*>(listeners.o.get())->items;
        // Only the first strictly equal entry is erased, and the loop returns at once, so the
        // erased iterator is never advanced.
        for (auto it = items.begin(); it != items.end(); ++it)
            if (m.strictEquals(*it, args[0])) {
                items.erase(it);
                return Value(true);
            }
        return Value(false);
    });
    auto broadcast = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.empty())
            return Value();
        // The first argument names the method and the rest are passed on:
        // broadcastMessage("onKeyDown", 5) calls onKeyDown(5) on every listener.
        std::vector<Value> rest(args.begin() + 1, args.end());
        broadcastMessage(m, self.o, m.toString(args[0]), std::move(rest));
        return Value(true);
    });
    m.constant(bc, QStringLiteral("addListener"), Value(ObjectPtr(add)));
    m.constant(bc, QStringLiteral("removeListener"), Value(ObjectPtr(remove)));
    m.constant(bc, QStringLiteral("broadcastMessage"), Value(ObjectPtr(broadcast)));
    m.method(bc, QStringLiteral("initialize"), [add, remove, broadcast](Machine& m, const Value&, std::vector<Value>& args) {
        if (args.empty() || !args[0].isObject())
            return Value();
        const ObjectPtr& o = args[0].o;
        m.constant(o, QStringLiteral("addListener"), Value(ObjectPtr(add)), DontEnum);
        m.constant(o, QStringLiteral("removeListener"), Value(ObjectPtr(remove)), DontEnum);
        m.constant(o, QStringLiteral("broadcastMessage"), Value(ObjectPtr(broadcast)), DontEnum);
        // Each initialize call stores a newly made array, so two initialized objects never share
        // one listener list.
        m.constant(o, QStringLiteral("_listeners"), Value(ObjectPtr(m.newArray())), DontEnum);
        return Value();
    });
}

}  // namespace flash::avm1::Builtins
