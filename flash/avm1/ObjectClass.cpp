// Object: the root of every prototype chain; addProperty, watch, registerClass.
#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

void InstallObject(Machine& m)
{
    ObjectPtr p = m.objectProto;
    // Called as a plain function: an object argument is returned as it is, and any other
    // non-nullish argument goes through toObject. With no argument, or a null or undefined one,
    // the `this` object is returned if there is one, and otherwise a fresh object.
    auto ctor = m.defineClass(QStringLiteral("Object"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!args.empty() && args[0].isObject())
            return args[0];
        if (!args.empty() && !args[0].isNullish())
            return Value(m.toObject(args[0]));
        if (self.isObject())
            return self;
        return Value(m.newObject());
    }, p);
    // `new Object(...)` never hands back its `this`. A non-nullish argument goes through toObject,
    // and a missing, null or undefined argument gives a fresh object from newObject.
    ctor->constructNative = [](Machine& m, const Value&, std::vector<Value>& args) {
        if (!args.empty() && !args[0].isNullish())
            return Value(m.toObject(args[0]));
        return Value(m.newObject());
    };
    // Only Kind::Function gets a different answer. Arrays, wrappers and clips that reach this
    // shared method all answer "[object Object]", and className is not consulted here.
    m.method(p, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        if (self.isObject() && self.o->kind == Kind::Function)
            return Value(QStringLiteral("[type Function]"));
        (void)m;
        return Value(QStringLiteral("[object Object]"));
    });
    m.method(p, QStringLiteral("toLocaleString"), [](Machine&, const Value&, std::vector<Value>&) { return Value(QStringLiteral("[object Object]")); });
    m.method(p, QStringLiteral("valueOf"), [](Machine&, const Value& self, std::vector<Value>&) { return self; });
    m.method(p, QStringLiteral("hasOwnProperty"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.empty())
            return Value(false);
        // Only the object's own properties count, never its prototype's. The name goes through
        // m.key so that it matches the folded keys props is stored under.
        return Value(self.o->own(m.key(m.toString(args[0]))) != nullptr);
    });
    m.method(p, QStringLiteral("isPrototypeOf"), [](Machine&, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.empty() || !args[0].isObject())
            return Value(false);
        // The search starts at the argument's prototype, not the argument itself, so
        // o.isPrototypeOf(o) is false. The 256-step guard ends the walk on a cyclic or very deep
        // chain.
        ObjectPtr q = args[0].o->proto;
        for (int guard = 0; q && guard < 256; ++guard, q = q->proto)
            if (q == self.o)
                return Value(true);
        return Value(false);
    });
    m.method(p, QStringLiteral("isPropertyEnumerable"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.empty())
            return Value(false);
        Property* prop = self.o->own(m.key(m.toString(args[0])));
        // A property that is absent is reported as not enumerable. Among the flags, only DontEnum
        // matters here.
        return Value(prop && !(prop->flags & DontEnum));
    });
    m.method(p, QStringLiteral("addProperty"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.size() < 2)
            return Value(false);
        const QString name = m.toString(args[0]);
        const Value getter = args[1], setter = Arg(args, 2);
        // The getter must be a function or the call fails with false. A setter that is not a
        // function is simply left out, and the property still gets installed.
        if (name.isEmpty() || !getter.isObject() || getter.o->kind != Kind::Function)
            return Value(false);
        Property prop;
        prop.name = name;
        prop.getter = getter.o;
        if (setter.isObject() && setter.o->kind == Kind::Function)
            prop.setter = setter.o;
        // Any own property under the same key is replaced whole: its value is dropped and its
        // flags are carried over. It also takes a new order number, so it now enumerates after the
        // properties added before this call.
        prop.order = self.o->nextOrder++;
        if (Property* old = self.o->own(m.key(name)))
            prop.flags = old->flags;
        self.o->props.insert(m.key(name), std::move(prop));
        return Value(true);
    });
    m.method(p, QStringLiteral("watch"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.size() < 2 || !args[1].isObject() || args[1].o->kind != Kind::Function)
            return Value(false);
        const QString name = m.toString(args[0]);
        auto& w = self.o->watches;
        // There is at most one watcher per folded name. An earlier watch on the same key is
        // removed before the new callback is appended, and both names are folded again on every
        // comparison.
        std::erase_if(w, [&](const auto& e) { return m.key(e.first) == m.key(name); });
        w.emplace_back(name, args[1].o);
        return Value(true);
    });
    m.method(p, QStringLiteral("unwatch"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.empty())
            return Value(false);
        const QString name = m.toString(args[0]);
        const std::size_t before = self.o->watches.size();
        std::erase_if(self.o->watches, [&](const auto& e) { return m.key(e.first) == m.key(name); });
        // Returns true only if a watcher for that name existed and was removed.
        return Value(before != self.o->watches.size());
    });
    m.method(ctor, QStringLiteral("registerClass"), [](Machine& m, const Value&, std::vector<Value>& args) {
        if (args.size() < 2)
            return Value(false);
        // Linkage names of the movie the calling timeline came from.
        player::DisplayObject* here = m.currentTarget();
        // With no current target, the linkage names of the main movie are used.
        const movie::Movie& library = here ? m.player().libraryFor(*here) : m.player().movie();
        auto found = library.exports().find(m.toString(args[0]));
        if (found == library.exports().end())
            return Value(false);
        // The registry is an ordinary object kept as a DontEnum property of the global object. It
        // is created on the first successful registration.
        Property* reg = m.global->own(QStringLiteral("\x01registry"));
        if (!reg) {
            m.global->setOwn(QStringLiteral("\x01registry"), QStringLiteral("\x01registry"), Value(m.newObject()), DontEnum);
            reg = m.global->own(QStringLiteral("\x01registry"));
        }
        const QString key = m.registryKey(library, found->second);
        // The entry is keyed by the movie and the exported character, so registering the same
        // symbol again replaces the earlier class.
        reg->value.o->setOwn(key, key, args[1]);
        return Value(true);
    });
}

}  // namespace flash::avm1::Builtins
