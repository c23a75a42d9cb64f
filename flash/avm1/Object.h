#pragma once

#include "flash/avm1/PropertyMap.h"
#include "flash/avm1/Value.h"
#include "flash/player/DisplayObject.h"

#include <QByteArray>
#include <QHash>
#include <functional>
#include <vector>

namespace flash::avm1 {

class Machine;

enum PropFlags : std::uint8_t { DontEnum = 1, DontDelete = 2, ReadOnly = 4 };

struct Property {
    QString name;  // as first written, for enumeration
    Value value;
    ObjectPtr getter, setter;  // addProperty
    std::uint8_t flags = 0;
    std::uint32_t order = 0;  // insertion order
};

// What kind of built-in an object is, where it matters to the machine.
enum class Kind : std::uint8_t { Plain, Function, Array, Clip, Super, Boolean, Number, String, Date, Error, Other };

// A built-in's own data behind a script object (a BitmapData's pixels, a filter's record).
struct NativeData {
    virtual ~NativeData() = default;
};

// A script object: properties by name (folded to lower case before SWF 7), a prototype, and
// for wrappers of primitives the primitive.
class Object : public player::ScriptObject {
public:
    explicit Object(Kind k = Kind::Plain) : kind(k) {}
    ~Object() override = default;

    Kind kind;
    ObjectPtr proto;
    KeyedMap<Property> props;  // by folded key
    Value primitive;                 // Boolean/Number/String/Date wrappers
    QString className;               // for "[object ...]"-style answers
    std::uint32_t nextOrder = 0;
    std::vector<std::pair<QString, ObjectPtr>> watches;  // watch(): property -> callback
    std::shared_ptr<NativeData> native;                  // set by the built-in that constructed it

    Property* own(const QString& key) { return props.lookup(key); }
    // With the key's hash already known (see Machine::Key).
    Property* own(const QString& key, std::uint32_t hash) { return props.lookup(key, hash); }
    void setOwn(const QString& key, const QString& name, const Value& v, std::uint8_t flags = 0)
    {
        setOwn(key, KeyHash(key), name, v, flags);
    }
    void setOwn(const QString& key, std::uint32_t hash, const QString& name, const Value& v, std::uint8_t flags = 0)
    {
        if (Property* p = props.lookup(key, hash)) {
            p->value = v;
            return;
        }
        Property p;
        p.name = name;
        p.value = v;
        p.flags = flags;
        p.order = nextOrder++;
        props.insert(key, hash, std::move(p));
    }
};

using NativeFn = std::function<Value(Machine&, const Value& self, std::vector<Value>& args)>;

struct ScriptFunction {
    std::shared_ptr<const QByteArray> code;  // the whole action block it lives in
    std::size_t start = 0, end = 0;          // its body
    QString name;
    std::vector<std::pair<int, QString>> params;  // register (0: none) and name
    int registers = 4;
    std::uint16_t flags = 0;  // DefineFunction2 preload/suppress flags
    bool v2 = false;
    std::vector<ObjectPtr> scope;  // captured scope chain, outermost first
    std::shared_ptr<std::vector<QString>> constants;
    std::weak_ptr<player::DisplayObject> target;  // the timeline it was defined on
    int version = 0;
};

class FunctionObject : public Object {
public:
    FunctionObject() : Object(Kind::Function) {}
    NativeFn native;
    NativeFn constructNative;  // for classes whose `new` differs from a call
    std::shared_ptr<ScriptFunction> script;
};

class ArrayObject : public Object {
public:
    ArrayObject() : Object(Kind::Array) {}
    std::vector<Value> items;
};

// A display object's script side. It resolves through a handle: once its display object is
// gone, a clip of the same path that took its place answers instead.
class ClipObject : public Object {
public:
    ClipObject() : Object(Kind::Clip) {}
    std::weak_ptr<player::DisplayObject> clip;
    QString path;  // target path when it was made, for re-resolving
};

// `super`: members from the class above, called on the same `this`.
class SuperObject : public Object {
public:
    SuperObject() : Object(Kind::Super) {}
    ObjectPtr self;
    ObjectPtr home;  // the prototype whose parent is searched
};

}  // namespace flash::avm1
