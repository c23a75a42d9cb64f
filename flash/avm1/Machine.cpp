/*
 * Runs AVM1 action bytecode for the player. run and event build a frame for a clip's actions and
 * pass through runTopLevel, which resets the per-run counters and ends aborts and uncaught throws
 * quietly; execute interprets one block of a frame and recurses for with, try and function bodies.
 * Conversions follow rules that change with the SWF version, and every name goes through Key,
 * which folds case before SWF 7 and caches the result. Member reads and writes walk prototype
 * chains and route clip objects through the display list, finding a vanished clip again by its
 * saved path. beginFrame fires due intervals, then the frame hooks other modules register.
 */
#include "flash/avm1/Machine.h"

#include "flash/avm1/Builtins.h"
#include "flash/swf/Actions.h"

#include <QDebug>
#include <cmath>
#include <cstring>
#include <limits>

namespace flash::avm1 {

using player::DisplayObject;
namespace op = swf::op;

// State of one running action block: the code it reads, the scope chain getVariable searches, the
// clip that timeline actions act on (target) beside the clip the block started on (original), its
// registers, its constant pool and the stack depth below which it may not pop.
struct Frame {
    std::shared_ptr<const QByteArray> code;
    const std::uint8_t* bytes = nullptr;
    std::vector<ObjectPtr> scope;  // outermost first
    int clipScope = -1;            // index in scope of the timeline clip, for SetTarget
    // Where DefineLocal and an unmatched SetVariable write: the activation object inside a
    // function, the clip's own script object at top level.
    ObjectPtr locals;
    Value self;
    std::shared_ptr<DisplayObject> target, original;
    std::vector<Value> regs;
    // Replaced by each ConstantPool action; a function captures the pool current when it is
    // defined.
    std::shared_ptr<std::vector<QString>> constants;
    ObjectPtr callee, home;
    // Stack size on entry. Pops never go below it, so a block that underflows reads undefined
    // instead of its caller's values.
    std::size_t stackBase = 0;
    // SWF version of this code, which picks SWF 4 booleans and division by zero; a function keeps
    // the version it was defined with.
    int version = 0;
};

// How a block ended: normally, by Return with its value, or by a jump out of the block, carrying
// the target position for an enclosing block to continue at.
struct ExecResult {
    enum Kind { Normal, Return, Jump } kind = Normal;
    Value value;
    std::size_t pc = 0;
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads a little-endian 16-bit value, the byte order SWF uses.
inline std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool IsDisplayName(const QString& n) { return !n.isEmpty() && n[0] == QLatin1Char('_'); }

// Each name's position is its GetProperty and SetProperty index: _x is 0, _url is 15, _ymouse is
// 21.
const char* const kPropNames[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
                                  "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
                                  "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};

int PropIndex(const QString& name)
{
    // Built once, on first use, from the 22 names above.
    static QHash<QString, int> map = [] {
        QHash<QString, int> m;
        for (int i = 0; i < 22; ++i)
            m.insert(QString::fromLatin1(kPropNames[i]), i);
        return m;
    }();
    if (!IsDisplayName(name))
        return -1;
    // Matched case-insensitively in every version, so "_X" gives 0; a name without a leading
    // underscore gives -1 without a lookup.
    return map.value(name.toLower(), -1);
}

}  // namespace

namespace {
// Slot count of the key and literal caches. It is a power of two, so a hash masked with
// kKeyCacheSize - 1 picks a slot.
constexpr std::size_t kKeyCacheSize = 1024;
// Strings longer than this are never cached.
constexpr qsizetype kKeyCacheLongest = 128;
}  // namespace

// The machine's own version is the main movie's; conversions and key folding use it, while each
// frame carries its code's version.
Machine::Machine(player::Player& player) : m_player(player), m_version(player.movie().version())
{
    m_stack.reserve(1024);
    m_keyCache.resize(kKeyCacheSize);
    m_literalCache.resize(kKeyCacheSize);
    // Builtins go in last, after the caches are sized, since installing them already builds keys.
    installBuiltins();
}

Machine::~Machine()
{
    // Objects refer to each other in cycles (prototypes and constructors, closures and their
    // scopes); cut every link so that all of them go.
    for (auto& w : m_allObjects) {
        // Objects already released are skipped; each live one loses its properties, prototype,
        // watches and any function, array or super links it holds.
        if (auto o = w.lock()) {
            o->props.clear();
            o->proto.reset();
            o->watches.clear();
            o->primitive = Value();
            if (o->kind == Kind::Function) {
                auto* f = static_cast<FunctionObject*>(o.get());
                f->native = nullptr;
                f->constructNative = nullptr;
                f->script.reset();
            } else if (o->kind == Kind::Array) {
                static_cast<ArrayObject*>(o.get())->items.clear();
            } else if (o->kind == Kind::Super) {
                static_cast<SuperObject*>(o.get())->self.reset();
                static_cast<SuperObject*>(o.get())->home.reset();
            }
        }
    }
    m_stack.clear();
    m_intervals.clear();
}

// Counts an object as live and keeps a weak reference for the destructor. Whenever the list size
// is a power of two of at least 4096, such as 4096 or 8192, expired references are dropped and the
// count set to what remains. The limit is checked after adding, so the object that crosses
// kMaxObjects is still tracked when the script stops.
void Machine::track(const ObjectPtr& o)
{
    ++m_liveObjects;
    if (m_allObjects.size() >= 4096 && (m_allObjects.size() & (m_allObjects.size() - 1)) == 0) {
        // Forget the objects that have gone, now and then.
        std::erase_if(m_allObjects, [](const std::weak_ptr<Object>& w) { return w.expired(); });
        m_liveObjects = m_allObjects.size();
    }
    m_allObjects.push_back(o);
    if (m_liveObjects > kMaxObjects) {
        qWarning("avm1: too many objects; the script is stopped");
        throw AbortScript{};
    }
}

QString Machine::stringFromSwf(const char* data, int length) const
{
    // SWF 6 and later store strings as UTF-8, earlier movies as Latin-1.
    return m_version >= 6 ? QString::fromUtf8(data, length) : QString::fromLatin1(data, length);
}

// Caches decoded strings by their address in the code block and keeps a reference to the block, so
// the address cannot hold other bytes while cached. Two addresses sharing a slot replace each
// other; that costs a decode but never yields a wrong string, since address and length are both
// compared.
QString Machine::literal(const QByteArray& block, const char* at, int length)
{
    // data_ptr() only reads here; blocks made with fromRawData (no owned data) are not cached.
    if (length > kKeyCacheLongest || !const_cast<QByteArray&>(block).data_ptr().isMutable())
        return stringFromSwf(at, length);
    const auto addr = reinterpret_cast<std::uintptr_t>(at);
    // For example an address of 0x1000 gives (0x400 ^ 0x1) & 0x3FF, which is slot 1.
    LiteralCacheEntry& e = m_literalCache[((addr >> 2) ^ (addr >> 12)) & (kKeyCacheSize - 1)];
    if (e.at != at || e.length != length) {
        e.text = stringFromSwf(at, length);
        e.block = block;
        e.at = at;
        e.length = length;
    }
    return e.text;
}

void Machine::trace(const QString& line)
{
    // Lines are dropped when no trace handler is set.
    if (m_trace)
        m_trace(line);
}

void Machine::fscommand(const QString& command, const QString& args)
{
    // Commands are kept up to 10000 and later ones dropped; command and arguments are joined by
    // one space.
    if (m_fscommands.size() < 10000)
        m_fscommands << command + QLatin1Char(' ') + args;
}

// Ids count up from 1 and are not reused while the machine lives.
QString Machine::newId() { return QString::number(++m_idCounter); }

// Computes the lookup form of a name: lower-cased before SWF 7, as given from 7 on, with its hash
// and whether it is free of path characters. text points either at folded or at the caller's
// string, so a Key must not outlive the name it was built from.
Machine::Key::Key(Machine& m, const QString& name)
{
    const bool fold = m.m_version < 7;
    text = fold ? &folded : &name;
    // Remembered by the address of the characters: only heap strings qualify, whose characters
    // the entry keeps alive (so the address cannot come back holding other text).
    const bool cacheable = name.size() <= kKeyCacheLongest && name.data_ptr().isMutable();
    std::size_t slot = 0;
    if (cacheable) {
        const auto addr = reinterpret_cast<std::uintptr_t>(name.constData());
        // The slot mixes address bits with the length; a hit needs both the same character address
        // and the same size.
        slot = ((addr >> 3) ^ (addr >> 13) ^ std::size_t(name.size())) & (kKeyCacheSize - 1);
        const KeyCacheEntry& e = m.m_keyCache[slot];
        if (e.name.constData() == name.constData() && e.name.size() == name.size()) {
            if (fold)
                folded = e.folded;
            hash = e.hash;
            plain = e.plain;
            return;
        }
    }
    if (fold)
        folded = name.toLower();
    hash = KeyHash(*text);
    // Any ':', '/' or '.' marks the name as a possible path for getVariable and setVariable to
    // parse, so "a.b" and "/x:y" are not plain.
    for (const QChar c : name)
        if (c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('.')) {
            plain = false;
            break;
        }
    if (cacheable) {
        KeyCacheEntry& e = m.m_keyCache[slot];
        e.name = name;
        e.folded = folded;
        e.hash = hash;
        e.plain = plain;
    }
}

// ---------------------------------------------------------------- objects

ObjectPtr Machine::newObject(const ObjectPtr& proto)
{
    // A null prototype means Object.prototype, so every object made here has one.
    auto o = std::make_shared<Object>();
    o->proto = proto ? proto : objectProto;
    track(o);
    return o;
}

std::shared_ptr<ArrayObject> Machine::newArray(std::vector<Value> items)
{
    auto a = std::make_shared<ArrayObject>();
    a->proto = arrayProto;
    a->items = std::move(items);
    track(a);
    return a;
}

std::shared_ptr<FunctionObject> Machine::newNative(NativeFn fn, const ObjectPtr& prototype)
{
    // With a prototype given, the two are linked both ways: the function's prototype (DontEnum,
    // DontDelete) and the prototype's constructor (DontEnum).
    auto f = std::make_shared<FunctionObject>();
    f->proto = functionProto;
    f->native = std::move(fn);
    track(f);
    if (prototype) {
        f->setOwn(QStringLiteral("prototype"), QStringLiteral("prototype"), Value(prototype), DontEnum | DontDelete);
        prototype->setOwn(QStringLiteral("constructor"), QStringLiteral("constructor"), Value(ObjectPtr(f)), DontEnum);
    }
    return f;
}

void Machine::method(const ObjectPtr& on, const QString& name, NativeFn fn)
{
    // Installed DontEnum, so for-in loops skip builtin methods.
    on->setOwn(key(name), name, Value(ObjectPtr(newNative(std::move(fn)))), DontEnum);
}

void Machine::constant(const ObjectPtr& on, const QString& name, const Value& v, std::uint8_t flags)
{
    on->setOwn(key(name), name, v, flags);
}

std::shared_ptr<FunctionObject> Machine::defineClass(const QString& name, NativeFn ctor, const ObjectPtr& prototype)
{
    // An empty name makes the class without putting it on the global object.
    auto f = newNative(std::move(ctor), prototype);
    if (!name.isEmpty())
        global->setOwn(key(name), name, Value(ObjectPtr(f)), DontEnum);
    return f;
}

void Machine::addProperty(const ObjectPtr& on, const QString& name, NativeFn getter, NativeFn setter)
{
    // A property made this way holds no stored value: reads call the getter, writes call the
    // setter, and with only a getter setMemberKey ignores writes. Its order number places it among
    // the object's other properties for enumeration.
    Property p;
    p.name = name;
    p.flags = DontEnum;
    p.order = on->nextOrder++;
    if (getter)
        p.getter = newNative(std::move(getter));
    if (setter)
        p.setter = newNative(std::move(setter));
    on->props.insert(key(name), std::move(p));
}

// ---------------------------------------------------------------- conversions

bool Machine::toBool(const Value& v) const
{
    // Only NaN and zero are false among numbers; every object is true, clips included.
    switch (v.type) {
    case Value::Undefined:
    case Value::Null:
        return false;
    case Value::Bool:
        return v.b;
    case Value::Number:
        return !std::isnan(v.n) && v.n != 0;
    case Value::String:
        // Before SWF 7 a string is true when it reads as a non-zero number.
        if (m_version >= 7)
            return !v.s.isEmpty();
        {
            const double d = StringToNumber(v.s, m_version);
            return !std::isnan(d) && d != 0;
        }
    case Value::Object:
        return true;
    }
    return false;
}

Value Machine::toPrimitive(const Value& v, bool preferString)
{
    // Clips convert to their dotted target path, or an empty string when gone. Other objects try
    // valueOf then toString (toString first for a string hint and for dates), take the first that
    // returns a non-object, and otherwise fall back to "[type Function]" or "[type Object]".
    if (v.type != Value::Object)
        return v;
    const ObjectPtr& o = v.o;
    if (o->kind == Kind::Clip) {
        if (DisplayObject* d = clipOf(v))
            return Value(targetPath(*d));
        return Value(QString());
    }
    if (o->kind == Kind::Date)
        preferString = true;
    const char* first = preferString ? "toString" : "valueOf";
    const char* second = preferString ? "valueOf" : "toString";
    for (const char* name : {first, second}) {
        const Value fn = getMemberRaw(o, QString::fromLatin1(name));
        if (fn.isObject() && fn.o->kind == Kind::Function) {
            Value r = call(fn, v, {});
            if (r.type != Value::Object)
                return r;
        }
    }
    if (o->kind == Kind::Function)
        return Value(QStringLiteral("[type Function]"));
    return Value(QStringLiteral("[type Object]"));
}

double Machine::toNumber(const Value& v)
{
    switch (v.type) {
    case Value::Undefined:
    case Value::Null:
        // undefined and null read as 0 before SWF 7 and as NaN from 7.
        return m_version >= 7 ? kNaN : 0.0;
    case Value::Bool:
        return v.b ? 1 : 0;
    case Value::Number:
        return v.n;
    case Value::String:
        return StringToNumber(v.s, m_version);
    case Value::Object: {
        // Clips are always NaN, whatever their path reads as.
        if (v.o->kind == Kind::Clip)
            return kNaN;
        const Value p = toPrimitive(v);
        return p.type == Value::Object ? kNaN : toNumber(p);
    }
    }
    return kNaN;
}

// Wraps modulo 2^32 like ECMAScript ToInt32: 4294967297 gives 1, 2147483648 gives -2147483648 and
// -1.5 gives -1; NaN and infinities give 0.
std::int32_t Machine::toInt32(const Value& v)
{
    const double d = toNumber(v);
    if (!std::isfinite(d))
        return 0;
    return std::int32_t(std::uint32_t(std::int64_t(std::fmod(std::trunc(d), 4294967296.0))));
}

QString Machine::toString(const Value& v)
{
    switch (v.type) {
    case Value::Undefined:
        // undefined reads as an empty string before SWF 7 and as "undefined" from 7.
        return m_version >= 7 ? QStringLiteral("undefined") : QString();
    case Value::Null:
        return QStringLiteral("null");
    case Value::Bool:
        return v.b ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Number:
        return NumberToString(v.n);
    case Value::String:
        return v.s;
    case Value::Object: {
        const Value p = toPrimitive(v, true);
        return p.type == Value::Object ? QStringLiteral("[type Object]") : toString(p);
    }
    }
    return QString();
}

// Each primitive gets a fresh wrapper holding its value on every call; undefined and null give a
// null pointer, which callers must check.
ObjectPtr Machine::toObject(const Value& v)
{
    switch (v.type) {
    case Value::Object:
        return v.o;
    case Value::Bool: {
        auto o = newObject(booleanProto);
        o->kind = Kind::Boolean;
        o->primitive = v;
        return o;
    }
    case Value::Number: {
        auto o = newObject(numberProto);
        o->kind = Kind::Number;
        o->primitive = v;
        return o;
    }
    case Value::String: {
        auto o = newObject(stringProto);
        o->kind = Kind::String;
        o->primitive = v;
        return o;
    }
    default:
        return nullptr;
    }
}

QString Machine::typeOf(const Value& v)
{
    switch (v.type) {
    case Value::Undefined:
        return QStringLiteral("undefined");
    case Value::Null:
        return QStringLiteral("null");
    case Value::Bool:
        return QStringLiteral("boolean");
    case Value::Number:
        return QStringLiteral("number");
    case Value::String:
        return QStringLiteral("string");
    case Value::Object:
        if (v.o->kind == Kind::Function)
            return QStringLiteral("function");
        // Clips read "movieclip", except text fields, which read "object".
        if (v.o->kind == Kind::Clip) {
            DisplayObject* d = clipOf(v);
            if (d && d->character && d->character->kind == movie::CharKind::EditText)
                return QStringLiteral("object");
            return QStringLiteral("movieclip");
        }
        return QStringLiteral("object");
    }
    return QString();
}

// Numbers compare as doubles, so NaN never equals itself. Two clip objects are equal when they
// lead to the same live display object, even as different script objects.
bool Machine::strictEquals(const Value& a, const Value& b) const
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case Value::Undefined:
    case Value::Null:
        return true;
    case Value::Bool:
        return a.b == b.b;
    case Value::Number:
        return a.n == b.n;
    case Value::String:
        return a.s == b.s;
    case Value::Object:
        if (a.o == b.o)
            return true;
        if (a.o->kind == Kind::Clip && b.o->kind == Kind::Clip) {
            auto da = static_cast<ClipObject*>(a.o.get())->clip.lock();
            auto db = static_cast<ClipObject*>(b.o.get())->clip.lock();
            return da && da == db;
        }
        return false;
    }
    return false;
}

// Loose equality in ECMAScript's order: equal types compare strictly, undefined equals null and
// nothing else, a number against a string compares as numbers, booleans become 1 or 0 and compare
// again, and an object against a number or string becomes a primitive first. For example true ==
// "1" turns into 1 == "1", then 1 == 1.
bool Machine::equals(const Value& a, const Value& b)
{
    if (a.type == b.type)
        return strictEquals(a, b);
    if (a.isNullish() && b.isNullish())
        return true;
    if (a.isNullish() || b.isNullish())
        return false;
    if ((a.isNumber() && b.isString()) || (a.isString() && b.isNumber()))
        return toNumber(a) == toNumber(b);
    if (a.type == Value::Bool)
        return equals(Value(a.b ? 1.0 : 0.0), b);
    if (b.type == Value::Bool)
        return equals(a, Value(b.b ? 1.0 : 0.0));
    if ((a.isNumber() || a.isString()) && b.isObject()) {
        const Value p = toPrimitive(b);
        return p.isObject() ? false : equals(a, p);
    }
    if (a.isObject() && (b.isNumber() || b.isString())) {
        const Value p = toPrimitive(a);
        return p.isObject() ? false : equals(p, b);
    }
    return false;
}

bool Machine::instanceOf(const Value& v, const ObjectPtr& ctor)
{
    // Walks up to 256 prototypes from the value's own prototype, matching the constructor's
    // prototype or an interface list from ImplementsOp that holds the constructor itself.
    if (!v.isObject() || !ctor)
        return false;
    const Value protoV = getMemberRaw(ctor, QStringLiteral("prototype"));
    if (!protoV.isObject())
        return false;
    ObjectPtr p = v.o->proto;
    for (int guard = 0; p && guard < 256; ++guard, p = p->proto) {
        if (p == protoV.o)
            return true;
        // Interfaces named by implements.
        if (Property* ifs = p->own(QStringLiteral("\x01interfaces"))) {
            if (ifs->value.isObject() && ifs->value.o->kind == Kind::Array)
                for (const Value& i : static_cast<ArrayObject*>(ifs->value.o.get())->items)
                    if (i.isObject() && i.o == ctor)
                        return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- members

Value Machine::getMemberRaw(const ObjectPtr& start, const QString& name, bool* found, ObjectPtr* holder)
{
    return getMemberKey(start, name, Key(*this, name), found, holder);
}

// Looks name up from start. A live clip first answers through clipGet, a super object searches
// from its home's parent prototype, arrays answer length and index names, and string wrappers
// answer length; then up to 256 objects of the prototype chain are searched. A getter runs with
// start as this, and a property with only a setter reads as undefined.
Value Machine::getMemberKey(const ObjectPtr& start, const QString& name, const Key& key, bool* found, ObjectPtr* holder)
{
    if (found)
        *found = false;
    if (!start)
        return Value();
    // Nothing below runs script before the look-up ends, so `start` is not copied.
    const ObjectPtr* base = &start;
    ObjectPtr parentProto;
    if (start->kind == Kind::Clip) {
        auto* c = static_cast<ClipObject*>(start.get());
        auto d = c->clip.lock();
        // A clip whose display object is gone is looked up again by its saved path, so a reference
        // kept across a reload reaches the clip now at that path; if none is found, the object's
        // own properties still answer below.
        if (!d || d->removed) {
            DisplayObject* again = c->path.isEmpty() ? nullptr : resolvePath(c->path, nullptr);
            if (again && again != d.get() && !again->removed) {
                ObjectPtr fresh = clipObject(*again);
                return getMemberKey(fresh, name, key, found, holder);
            }
        } else {
            Value v;
            if (clipGet(*d, name, key, v)) {
                if (found)
                    *found = true;
                return v;
            }
        }
    } else if (start->kind == Kind::Super) {
        auto* s = static_cast<SuperObject*>(start.get());
        // super reads from the parent of the prototype the method was found on, so super.f() skips
        // the class's own f.
        parentProto = s->home ? s->home->proto : nullptr;
        if (!parentProto)
            return Value();
        base = &parentProto;
    }
    const ObjectPtr& o = *base;
    const QString& k = key.key();
    if (o->kind == Kind::Array) {
        auto* a = static_cast<ArrayObject*>(o.get());
        if (k == QLatin1String("length")) {
            if (found)
                *found = true;
            return Value(double(a->items.size()));
        }
        bool isIndex = false;
        // Only names starting with a digit count as indices, so "+1" or " 1" go to the property
        // table; an index past the end falls through to it as well.
        const uint idx = name.toUInt(&isIndex);
        if (isIndex && !name.isEmpty() && name[0].isDigit()) {
            if (idx < a->items.size()) {
                if (found)
                    *found = true;
                return a->items[idx];
            }
        }
    } else if (o->kind == Kind::String && k == QLatin1String("length")) {
        if (found)
            *found = true;
        return Value(double(o->primitive.s.size()));
    }
    // __proto__ is served from the prototype link, never from the property table.
    if (k == QLatin1String("__proto__")) {
        if (found)
            *found = o->proto != nullptr;
        return o->proto ? Value(o->proto) : Value();
    }
    // Walked without copying pointers: `o` holds the chain for as long as nothing is called.
    const ObjectPtr* pp = &o;
    for (int guard = 0; *pp && guard < 256; ++guard) {
        Object* p = pp->get();
        if (Property* prop = p->own(k, key.hash)) {
            if (found)
                *found = true;
            if (holder)
                *holder = *pp;
            if (prop->getter) {
                const ObjectPtr getter = prop->getter;
                return call(Value(getter), Value(start), {});
            }
            if (prop->setter && !prop->getter)
                return Value();
            return prop->value;
        }
        // The search ends after a clip object met further up the chain: that clip's own prototypes
        // are not searched.
        if (p != o.get() && p->kind == Kind::Clip)
            break;
        pp = &p->proto;
    }
    return Value();
}

Value Machine::get(const Value& object, const QString& name)
{
    switch (object.type) {
    case Value::Object:
        return getMemberRaw(object.o, name);
    case Value::String: {
        // Primitives read from their type's prototype without being wrapped; before SWF 7 "LENGTH"
        // also gives a string's length.
        if (name.compare(QLatin1String("length"), m_version >= 7 ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
            return Value(double(object.s.size()));
        return getMemberRaw(stringProto, name);
    }
    case Value::Number:
        return getMemberRaw(numberProto, name);
    case Value::Bool:
        return getMemberRaw(booleanProto, name);
    default:
        return Value();
    }
}

bool Machine::has(const ObjectPtr& o, const QString& name) { return hasKey(o, name, Key(*this, name)); }

// For a live clip, display properties, _parent, this, _root and _levelN names and named children
// all count as present; then own properties along the chain. Arrays also answer index and length
// names through getMemberKey.
bool Machine::hasKey(const ObjectPtr& o, const QString& name, const Key& key)
{
    bool found = false;
    const QString& k = key.key();
    if (o->kind == Kind::Clip) {
        auto d = static_cast<ClipObject*>(o.get())->clip.lock();
        if (d && !d->removed) {
            if (PropIndex(name) >= 0)
                return true;
            if (k == QLatin1String("_parent") || k == QLatin1String("this") || rootNamed(k, d.get()))
                return true;
            if (findChild(*d, name))
                return true;
        }
    }
    const Object* p = o.get();
    for (int guard = 0; p && guard < 256; ++guard, p = p->proto.get())
        if (const_cast<Object*>(p)->own(k, key.hash))
            return true;
    if (o->kind == Kind::Array) {
        getMemberKey(o, name, key, &found);
        return found;
    }
    return false;
}

bool Machine::remove(const ObjectPtr& o, const QString& name)
{
    // Only an own property is removed, never an inherited one, and a DontDelete one stays with
    // false returned. Array elements and clip children are not in the property table, so deleting
    // them returns false.
    if (!o)
        return false;
    const QString k = key(name);
    auto it = o->props.find(k);
    if (it == o->props.end())
        return false;
    if (it->flags & DontDelete)
        return false;
    o->props.erase(it);
    return true;
}

void Machine::setMember(const ObjectPtr& o, const QString& name, const Value& v)
{
    if (o)
        setMemberKey(o, name, Key(*this, name), v);
}

// Writes are routed like reads: a live clip first offers the name to clipSet, a super writes to
// its self, arrays take length and index names, and __proto__ replaces the prototype link.
void Machine::setMemberKey(const ObjectPtr& o, const QString& name, const Key& key, const Value& v)
{
    if (o->kind == Kind::Clip) {
        auto* c = static_cast<ClipObject*>(o.get());
        auto d = c->clip.lock();
        if (!d || d->removed) {
            // A vanished clip is found again by its saved path, and the write goes to the clip now
            // there.
            DisplayObject* again = c->path.isEmpty() ? nullptr : resolvePath(c->path, nullptr);
            if (again && again != d.get() && !again->removed) {
                setMemberKey(clipObject(*again), name, key, v);
                return;
            }
        } else if (clipSet(*d, name, v)) {
            return;
        }
    } else if (o->kind == Kind::Super) {
        if (const ObjectPtr& self = static_cast<SuperObject*>(o.get())->self)
            setMemberKey(self, name, key, v);
        return;
    }
    const QString& k = key.key();
    if (o->kind == Kind::Array) {
        auto* a = static_cast<ArrayObject*>(o.get());
        if (k == QLatin1String("length")) {
            const double len = toNumber(v);
            // Negative, NaN and infinite lengths are ignored; a valid length truncates or pads
            // with undefined, capped at kMaxArrayLength.
            if (len >= 0 && std::isfinite(len))
                a->items.resize(std::min<std::size_t>(std::size_t(len), kMaxArrayLength));
            return;
        }
        bool isIndex = false;
        const uint idx = name.toUInt(&isIndex);
        // An index at or past kMaxArrayLength is stored as a named property instead, while an
        // index like 1000 on a short array grows it with undefined up to that slot.
        if (isIndex && !name.isEmpty() && name[0].isDigit() && idx < kMaxArrayLength) {
            if (idx >= a->items.size())
                a->items.resize(idx + 1);
            a->items[idx] = v;
            return;
        }
    }
    if (k == QLatin1String("__proto__")) {
        o->proto = v.isObject() ? v.o : nullptr;
        return;
    }
    // A setter anywhere up the chain takes the value.
    Property* own = o->own(k, key.hash);
    // Without an own property, the first match up the chain decides: a setter there takes the
    // value, and anything else stops the search so the value lands on o itself.
    if (!own) {
        Object* p = o->proto.get();
        for (int guard = 0; p && guard < 256; ++guard, p = p->proto.get()) {
            if (Property* prop = p->own(k, key.hash)) {
                if (prop->setter) {
                    const ObjectPtr setter = prop->setter;
                    call(Value(setter), Value(o), {v});
                    return;
                }
                break;
            }
        }
    } else {
        if (own->setter) {
            const ObjectPtr setter = own->setter;
            call(Value(setter), Value(o), {v});
            return;
        }
        if (own->getter)
            return;  // read-only property made with addProperty
        if (own->flags & ReadOnly)
            return;
    }
    // Without watches the value is stored directly, replacing or adding an own property.
    if (o->watches.empty()) {
        if (own)
            own->value = v;
        else
            o->setOwn(k, key.hash, name, v);
        return;
    }
    Value stored = v;
    // Only the first watch on the name runs; it gets the name, the old and the new value, and what
    // it returns is stored instead. The property is looked up again afterwards because the
    // callback may have added or removed it.
    for (const auto& [watched, callback] : o->watches) {
        if (this->key(watched) == k) {
            const Value old = own ? own->value : Value();
            stored = call(Value(callback), Value(o), {Value(name), old, v});
            own = o->own(k, key.hash);
            break;
        }
    }
    if (own)
        own->value = stored;
    else
        o->setOwn(k, key.hash, name, stored);
}

void Machine::set(const Value& object, const QString& name, const Value& value)
{
    // Writes to primitives are ignored.
    if (object.isObject())
        setMember(object.o, name, value);
}

Value Machine::callMethod(const Value& object, const QString& name, std::vector<Value> args)
{
    // The object the function was found on is passed as home, so super inside the method finds the
    // right parent; a missing or non-function member gives undefined without any error.
    ObjectPtr holder;
    Value fn;
    if (object.isObject())
        fn = getMemberRaw(object.o, name, nullptr, &holder);
    else
        fn = get(object, name);
    if (!fn.isObject() || fn.o->kind != Kind::Function)
        return Value();
    return call(fn, object, std::move(args), holder);
}

// ---------------------------------------------------------------- display objects

ObjectPtr Machine::clipObject(DisplayObject& o)
{
    // A clip has one script object, made on first use with its target path saved for finding the
    // clip again later. Buttons get the button prototype, text fields the text field prototype,
    // and sprites whose id was registered through Object.registerClass their class's prototype.
    if (o.script)
        return std::static_pointer_cast<Object>(std::static_pointer_cast<ClipObject>(o.script));
    auto c = std::make_shared<ClipObject>();
    c->clip = o.weak_from_this();
    c->path = targetPath(o);
    const bool button = o.character && o.character->kind == movie::CharKind::Button;
    c->proto = button ? buttonProto : clipProto;
    if (o.character && o.character->kind == movie::CharKind::EditText && textFieldProto)
        c->proto = textFieldProto;
    // A clip exported with a class registered by Object.registerClass takes its prototype.
    if (o.character && o.character->kind == movie::CharKind::Sprite) {
        if (Property* reg = global->own(QStringLiteral("\x01registry"))) {
            if (reg->value.isObject()) {
                // Keys are the bare id for the main movie and id@address for another library, so
                // equal ids in two movies stay apart.
                const QString k = registryKey(m_player.libraryFor(o), o.character->id);
                const Value cls = reg->value.o->own(k) ? reg->value.o->own(k)->value : Value();
                if (cls.isObject()) {
                    const Value proto = getMemberRaw(cls.o, QStringLiteral("prototype"));
                    if (proto.isObject())
                        c->proto = proto.o;
                }
            }
        }
    }
    track(c);
    o.script = c;
    return c;
}

DisplayObject* Machine::clipOf(const Value& v)
{
    // Null for non-clips and for clips that are gone and not found again at their saved path.
    if (!v.isObject() || v.o->kind != Kind::Clip)
        return nullptr;
    auto* c = static_cast<ClipObject*>(v.o.get());
    auto d = c->clip.lock();
    if (d && !d->removed)
        return d.get();
    if (c->path.isEmpty())
        return nullptr;
    DisplayObject* again = resolvePath(c->path, nullptr);
    return again && !again->removed ? again : nullptr;
}

QString Machine::targetPath(const DisplayObject& o) const
{
    // Builds the dotted path from the level down: a clip b inside a on level 0 gives
    // "_level0.a.b"; a negative level number shows as 0.
    QString path;
    const DisplayObject* p = &o;
    for (; p && p->parentObject(); p = p->parentObject())
        path = QLatin1Char('.') + QString::fromUtf8(p->name) + path;
    const int level = p ? m_player.levelNumber(*p) : 0;
    return QStringLiteral("_level") + QString::number(std::max(level, 0)) + path;
}

QString Machine::slashPath(const DisplayObject& o) const
{
    // Slash form: level 0 is left out, so the same clip gives "/a/b" and level 0 itself gives "/",
    // while other levels keep their prefix, as in "_level2/a".
    QString path;
    const DisplayObject* p = &o;
    for (; p && p->parentObject(); p = p->parentObject())
        path = QLatin1Char('/') + QString::fromUtf8(p->name) + path;
    const int level = p ? m_player.levelNumber(*p) : 0;
    if (level > 0)
        return QStringLiteral("_level") + QString::number(level) + path;
    return path.isEmpty() ? QStringLiteral("/") : path;
}

namespace {

// N of "_levelN"; -1 for any other name.
int LevelOfName(const QString& name)
{
    // Only digits may follow "_level": "_level12" gives 12, while "_level1a" and "_level" give -1.
    // The check on n stops before int overflow, so numbers beyond about a million give -1.
    if (name.size() < 7 || !name.startsWith(QLatin1String("_level"), Qt::CaseInsensitive))
        return -1;
    int n = 0;
    for (qsizetype i = 6; i < name.size(); ++i) {
        if (!name[i].isDigit() || n > 100000)
            return -1;
        n = n * 10 + name[i].digitValue();
    }
    return n;
}

}  // namespace

QString Machine::registryKey(const movie::Movie& library, std::uint16_t id) const
{
    if (&library == &m_player.movie())
        return QString::number(id);
    return QString::number(id) + QLatin1Char('@') + QString::number(quintptr(&library), 16);
}

DisplayObject* Machine::rootNamed(const QString& name, DisplayObject* from)
{
    // _root is the root of the movie the starting clip belongs to, or the main root when there is
    // none; "_levelN" gives that level or null when it does not exist.
    if (name.compare(QLatin1String("_root"), Qt::CaseInsensitive) == 0)
        return from ? &m_player.rootOf(*from) : &m_player.root();
    const int level = LevelOfName(name);
    return level < 0 ? nullptr : m_player.level(level);
}

DisplayObject* Machine::findChild(DisplayObject& parent, const QString& name) const
{
    if (!parent.sprite || name.isEmpty() || parent.sprite->list.empty())
        return nullptr;
    // Compared in place: variable look-ups pass through here for every timeline in scope.
    const Qt::CaseSensitivity cs = m_version < 7 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (auto& [depth, c] : parent.sprite->list) {
        if (c->name.isEmpty())
            continue;
        if (QAnyStringView::compare(QAnyStringView(name), QAnyStringView(QUtf8StringView(c->name)), cs) == 0)
            return c.get();
    }
    return nullptr;
}

// Resolves from base, or from the main root without one. A leading slash moves to the root of
// base's movie, and the path splits on '/' if it has any, otherwise on '.'. From clip a.b, "../x"
// goes up to a, then to its child x; any missing step gives null.
DisplayObject* Machine::resolvePath(const QString& pathIn, DisplayObject* base)
{
    QString path = pathIn;
    DisplayObject* cur = base ? base : &m_player.root();
    if (path.isEmpty())
        return cur;
    if (path.startsWith(QLatin1Char('/'))) {
        cur = &m_player.rootOf(*cur);
        path = path.mid(1);
    }
    const bool slash = path.contains(QLatin1Char('/'));
    const QStringList parts = path.split(slash ? QLatin1Char('/') : QLatin1Char('.'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size() && cur; ++i) {
        const QString& p = parts[i];
        if (p == QLatin1String("..") || p.compare(QLatin1String("_parent"), Qt::CaseInsensitive) == 0) {
            cur = cur->parentObject();
        } else if (p.startsWith(QLatin1Char('_')) && (p.compare(QLatin1String("_root"), Qt::CaseInsensitive) == 0 || LevelOfName(p) >= 0)) {
            cur = rootNamed(p, cur);
        } else if (p == QLatin1String(".") || p == QLatin1String("this")) {
            continue;
        } else {
            DisplayObject* child = findChild(*cur, p);
            cur = child;
        }
    }
    return cur;
}

void Machine::removed(DisplayObject&) {}

// ---------------------------------------------------------------- calls

Value Machine::call(const Value& function, const Value& self, std::vector<Value> args, const ObjectPtr& home)
{
    // Only function objects are called; anything else gives undefined. The function is held for
    // the whole call so it stays alive even if the script replaces it, and a call depth past
    // kMaxCallDepth or a native stack past kMaxStackBytes stops the whole script.
    if (!function.isObject() || function.o->kind != Kind::Function)
        return Value();
    const ObjectPtr keep = function.o;
    auto& f = static_cast<FunctionObject&>(*keep);
    if (m_depth >= kMaxCallDepth) {
        qWarning("avm1: 256 levels of recursion were exceeded in one action list");
        throw AbortScript{};
    }
    checkStack();
    ++m_depth;
    // The depth goes back down on every exit, a throw included.
    struct Guard {
        int& d;
        ~Guard() { --d; }
    } guard{m_depth};
    if (f.native)
        return f.native(*this, self, args);
    if (f.script)
        return callScript(keep, self, args, home);
    return Value();
}

Value Machine::construct(const Value& constructor, std::vector<Value> args)
{
    // Natives with a construct hook make the object themselves. Otherwise a new object gets the
    // constructor's prototype, or Object.prototype, plus a hidden __constructor__ and, before SWF
    // 7, constructor. A native constructor may return its own object instead, but a script
    // constructor's return value is ignored.
    if (!constructor.isObject() || constructor.o->kind != Kind::Function)
        return Value();
    auto& f = static_cast<FunctionObject&>(*constructor.o);
    const Value proto = getMemberRaw(constructor.o, QStringLiteral("prototype"));
    if (f.constructNative) {
        Value r = f.constructNative(*this, Value(), args);
        return r;
    }
    ObjectPtr obj = newObject(proto.isObject() ? proto.o : objectProto);
    obj->setOwn(QStringLiteral("__constructor__"), QStringLiteral("__constructor__"), constructor, DontEnum);
    if (m_version < 7)
        obj->setOwn(QStringLiteral("constructor"), QStringLiteral("constructor"), constructor, DontEnum);
    Value r = call(constructor, Value(obj), std::move(args), proto.isObject() ? proto.o : nullptr);
    if (f.native && r.isObject())
        return r;  // native classes make their own objects
    return Value(obj);
}

Value Machine::callScript(const ObjectPtr& fnObject, const Value& self, std::vector<Value>& args, const ObjectPtr& home)
{
    // Sets up a frame for a script function: its captured scope plus a fresh activation, the
    // target it was defined on, registers, and this, arguments and super placed by the
    // DefineFunction2 flags into registers, into locals or nowhere.
    auto& fn = static_cast<FunctionObject&>(*fnObject);
    const std::shared_ptr<ScriptFunction> keepScript = fn.script;
    const ScriptFunction& sf = *keepScript;
    Frame f;
    // The scope and register vectors of finished calls are used again: a call then allocates
    // nothing but its activation.
    struct Recycle {
        Machine& m;
        Frame& f;
        ~Recycle()
        {
            if (m.m_spareVectors.size() >= 64)
                return;
            f.scope.clear();
            f.regs.clear();
            m.m_spareVectors.push_back({std::move(f.scope), std::move(f.regs)});
        }
    } recycle{*this, f};
    if (!m_spareVectors.empty()) {
        f.scope = std::move(m_spareVectors.back().first);
        f.regs = std::move(m_spareVectors.back().second);
        m_spareVectors.pop_back();
    }
    f.code = sf.code;
    f.bytes = reinterpret_cast<const std::uint8_t*>(sf.code->constData());
    f.scope.reserve(sf.scope.size() + 2);  // room for the activation and a with block
    f.scope.assign(sf.scope.begin(), sf.scope.end());
    f.constants = sf.constants;
    f.version = sf.version;
    f.self = self;
    f.original = sf.target.lock();
    f.target = f.original;
    // The innermost clip in the captured scope is the entry SetTarget replaces.
    for (int i = int(f.scope.size()) - 1; i >= 0; --i)
        if (f.scope[std::size_t(i)] && f.scope[std::size_t(i)]->kind == Kind::Clip) {
            f.clipScope = i;
            break;
        }
    // If the clip the function was defined on is gone, the function runs with the main root as its
    // target.
    if (!f.target) {
        f.original = m_player.root().shared_from_this();
        f.target = f.original;
    }
    auto activation = std::make_shared<Object>();
    activation->proto = nullptr;
    track(activation);
    f.scope.push_back(activation);
    f.locals = std::move(activation);
    Object* const locals = f.locals.get();
    f.callee = fnObject;
    f.home = home;
    f.stackBase = m_stack.size();
    // At least 4 registers, the number a plain frame has.
    f.regs.resize(std::size_t(std::max(sf.registers, 4)));

    auto makeArguments = [&]() {
        auto a = newArray(args);
        a->setOwn(QStringLiteral("callee"), QStringLiteral("callee"), Value(f.callee), DontEnum);
        return a;
    };
    auto makeSuper = [&]() -> Value {
        auto s = std::make_shared<SuperObject>();
        s->self = self.isObject() ? self.o : nullptr;
        s->home = home ? home : (self.isObject() ? self.o->proto : nullptr);
        track(s);
        return Value(ObjectPtr(s));
    };
    // DefineFunction2 flags: 0x01 preloads this and 0x02 suppresses it, 0x04 and 0x08 do the same
    // for arguments, 0x10 and 0x20 for super, then 0x40 preloads _root, 0x80 _parent and 0x100
    // _global. Preloads take registers 1, 2 and so on in that order, so flags 0x05 put this in
    // register 1 and arguments in register 2.
    if (sf.v2) {
        int reg = 1;
        const std::uint16_t fl = sf.flags;
        // A register beyond the allocated count is skipped but still uses up its number.
        auto preload = [&](const Value& v) {
            if (reg < int(f.regs.size()))
                f.regs[std::size_t(reg)] = v;
            ++reg;
        };
        if (fl & 0x01)
            preload(self);
        else if (!(fl & 0x02))
            locals->setOwn(QStringLiteral("this"), QStringLiteral("this"), self);
        if (fl & 0x04)
            preload(Value(ObjectPtr(makeArguments())));
        else if (!(fl & 0x08))
            locals->setOwn(QStringLiteral("arguments"), QStringLiteral("arguments"), Value(ObjectPtr(makeArguments())));
        if (fl & 0x10)
            preload(makeSuper());
        else if (!(fl & 0x20))
            locals->setOwn(QStringLiteral("super"), QStringLiteral("super"), makeSuper());
        if (fl & 0x40)
            preload(Value(clipObject(m_player.rootOf(*f.target))));
        if (fl & 0x80) {
            DisplayObject* parent = f.original ? f.original->parentObject() : nullptr;
            preload(parent ? Value(clipObject(*parent)) : Value());
        }
        if (fl & 0x100)
            preload(Value(global));
        for (std::size_t i = 0; i < sf.params.size(); ++i) {
            const Value v = i < args.size() ? args[i] : Value();
            // A parameter with register 0 goes into locals by name, and so does one whose register
            // lies beyond the count.
            const int r = sf.params[i].first;
            if (r > 0 && r < int(f.regs.size()))
                f.regs[std::size_t(r)] = v;
            else {
                const Key k(*this, sf.params[i].second);
                locals->setOwn(k.key(), k.hash, sf.params[i].second, v);
            }
        }
    } else {
        locals->setOwn(QStringLiteral("this"), QStringLiteral("this"), self);
        locals->setOwn(QStringLiteral("arguments"), QStringLiteral("arguments"), Value(ObjectPtr(makeArguments())));
        locals->setOwn(QStringLiteral("super"), QStringLiteral("super"), makeSuper());
        for (std::size_t i = 0; i < sf.params.size(); ++i) {
            const Key k(*this, sf.params[i].second);
            locals->setOwn(k.key(), k.hash, sf.params[i].second, i < args.size() ? args[i] : Value());
        }
    }
    ExecResult r;
    // Whether the body ends normally or by a throw, the stack is cut back to the call's base,
    // dropping whatever the body left.
    try {
        r = execute(f, sf.start, sf.end);
    } catch (...) {
        m_stack.resize(std::min(m_stack.size(), f.stackBase));
        throw;
    }
    m_stack.resize(std::min(m_stack.size(), f.stackBase));
    // A body that ends without Return gives undefined.
    return r.kind == ExecResult::Return ? r.value : Value();
}

// ---------------------------------------------------------------- top level

void Machine::checkBudget()
{
    // After this machine's first timeout, later runs use the other time limit. Either too many
    // actions or too much elapsed time stops the run with AbortScript.
    const int limit = m_timedOutBefore ? m_laterTimeoutMs : m_firstTimeoutMs;
    if (m_actions > kMaxActionsPerRun || m_runTimer.elapsed() > limit) {
        qWarning("A script in this movie is causing Flash Player to run slowly");
        std::fprintf(stderr, "A script in this movie is causing Flash Player to run slowly\n");
        m_timedOutBefore = true;
        throw AbortScript{};
    }
}

void Machine::checkStack()
{
    // Native stack use is measured from the address recorded when the outermost run began, with
    // the stack growing toward lower addresses.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (m_stackTop > here && m_stackTop - here > kMaxStackBytes) {
        qWarning("avm1: script nesting too deep; the script is stopped");
        throw AbortScript{};
    }
}

void Machine::runTopLevel(DisplayObject& clip, const std::function<void()>& body)
{
    // Nested calls just run the body, so only the outermost run resets the counters and the stack
    // base.
    if (m_inRun) {
        body();
        return;
    }
    // The outermost run starts a fresh action count, depth and timer, and clears the value stack
    // at the end; an abort or uncaught script exception ends only this run.
    m_inRun = true;
    m_stackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    m_totalActions += m_actions;
    m_actions = 0;
    m_depth = 0;
    m_runTimer.start();
    try {
        body();
    } catch (const AbortScript&) {
    } catch (const ScriptThrow&) {
        // An uncaught exception ends the script quietly.
    }
    (void)clip;
    m_stack.clear();
    m_depth = 0;
    m_inRun = false;
}

void Machine::run(DisplayObject& clip, const QByteArray& code)
{
    // Frame actions of a clip: the scope is the global object, then the clip, whose own object
    // also takes DefineLocal variables.
    runTopLevel(clip, [&] {
        Frame f;
        f.code = std::make_shared<const QByteArray>(code);
        f.bytes = reinterpret_cast<const std::uint8_t*>(f.code->constData());
        ObjectPtr self = clipObject(clip);
        f.scope = {global, self};
        f.clipScope = 1;
        f.locals = self;
        f.self = Value(self);
        f.original = clip.shared_from_this();
        f.target = f.original;
        f.regs.resize(4);
        f.version = m_version;
        f.stackBase = m_stack.size();
        execute(f, 0, std::size_t(code.size()));
    });
}

std::vector<Value> Machine::popArgs(Frame& f, int count)
{
    std::vector<Value> args;
    count = std::clamp(count, 0, 65535);
    const std::size_t avail = m_stack.size() > f.stackBase ? m_stack.size() - f.stackBase : 0;
    args.reserve(std::size_t(std::min<std::size_t>(std::size_t(count), avail)));
    for (int i = 0; i < count; ++i) {
        if (m_stack.size() > f.stackBase) {
            args.push_back(std::move(m_stack.back()));
            m_stack.pop_back();
        } else {
            break;  // fewer on the stack than claimed: the rest are undefined
        }
    }
    return args;
}

// ---------------------------------------------------------------- variables

Value Machine::getVariable(Frame& f, const QString& name)
{
    // Resolves a name as SWF does: "path:var" and slash paths go through resolvePath from the
    // current target, dotted names read the first part and then each member, and plain names
    // search the scope from innermost out. A name found nowhere that starts with '_' may still be
    // _root or a level.
    const Key key(*this, name);
    // Paths: slash syntax and dotted names start at the timeline.
    const int colon = key.plain ? -1 : name.lastIndexOf(QLatin1Char(':'));
    // A slash path without a colon names a clip: "/a/b" gives the clip, while "/a:x" gives x on
    // /a. A lone "/" is not taken as a path here.
    if (!key.plain && (colon >= 0 || (name.contains(QLatin1Char('/')) && name.size() > 1))) {
        QString path = colon >= 0 ? name.left(colon) : name;
        const QString var = colon >= 0 ? name.mid(colon + 1) : QString();
        DisplayObject* d = resolvePath(path, f.target.get());
        if (!d)
            return Value();
        if (colon < 0)
            return Value(clipObject(*d));
        return getMemberRaw(clipObject(*d), var);
    }
    // Dotted reads stop at the first undefined or null, so "a.b.c" with no b gives undefined.
    if (!key.plain && name.contains(QLatin1Char('.')) && !name.startsWith(QLatin1Char('.'))) {
        const QStringList parts = name.split(QLatin1Char('.'));
        Value v = getVariable(f, parts[0]);
        for (int i = 1; i < parts.size() && !v.isNullish(); ++i)
            v = get(v, parts[i]);
        return v;
    }
    const QString& k = key.key();
    if (k == QLatin1String("this"))
        return f.self;
    if (k == QLatin1String("_global"))
        return Value(global);
    for (int i = int(f.scope.size()) - 1; i >= 0; --i) {
        const ObjectPtr& s = f.scope[std::size_t(i)];
        if (!s)
            continue;
        if (s->kind == Kind::Clip) {
            // Timelines answer their own variables, children and properties.
            bool found = false;
            Value v = getMemberKey(s, name, key, &found);
            if (found)
                return v;
            continue;
        }
        // A non-clip scope object answers its own properties first, then its prototype chain if it
        // has one; activation objects have none.
        if (Property* p = s->own(k, key.hash)) {
            if (p->getter)
                return call(Value(p->getter), Value(s), {});
            return p->value;
        }
        if (s->proto) {
            bool found = false;
            Value v = getMemberKey(s, name, key, &found);
            if (found)
                return v;
        }
    }
    if (k.startsWith(QLatin1Char('_')))
        if (DisplayObject* r = rootNamed(k, f.target.get()))
            return Value(clipObject(*r));
    return Value();
}

void Machine::setVariable(Frame& f, const QString& name, const Value& v)
{
    // "path:var" assigns on the clip and a dotted name on the object its prefix names; nothing is
    // written when either is missing.
    const Key key(*this, name);
    const int colon = key.plain ? -1 : name.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        DisplayObject* d = resolvePath(name.left(colon), f.target.get());
        if (d)
            setMember(clipObject(*d), name.mid(colon + 1), v);
        return;
    }
    if (!key.plain && name.contains(QLatin1Char('.')) && !name.startsWith(QLatin1Char('.'))) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const Value owner = getVariable(f, name.left(dot));
        if (owner.isObject())
            setMember(owner.o, name.mid(dot + 1), v);
        return;
    }
    // The innermost scope that has the name takes it; otherwise the local scope.
    for (int i = int(f.scope.size()) - 1; i >= 0; --i) {
        const ObjectPtr& s = f.scope[std::size_t(i)];
        // The global object is skipped in this search.
        if (!s || s == global)
            continue;
        if (hasKey(s, name, key)) {
            setMemberKey(s, name, key, v);
            return;
        }
    }
    // Variables of _global are set where they live only when nothing nearer has them.
    if (f.locals)
        setMemberKey(f.locals, name, key, v);
}

DisplayObject* Machine::targetOf(Frame& f, const Value& v)
{
    // Non-clip objects give null. Strings name the current target when empty, otherwise a path
    // from it, and failing that a variable holding a clip.
    if (v.isObject()) {
        if (DisplayObject* d = clipOf(v))
            return d;
        return nullptr;
    }
    const QString path = toString(v);
    if (path.isEmpty())
        return f.target.get();
    DisplayObject* d = resolvePath(path, f.target.get());
    if (!d) {
        // A dotted path may name a variable holding a clip.
        const Value var = getVariable(f, path);
        if (var.isObject())
            d = clipOf(var);
    }
    return d;
}

void Machine::gotoFrameValue(DisplayObject& clip, const Value& frame, bool play, int bias)
{
    // Scripts count frames from 1 and the player from 0: a number n or numeric string goes to n -
    // 1 + bias, a label to its frame + bias. A "path:frame" string moves to that clip first;
    // unknown paths and labels do nothing.
    if (frame.isString()) {
        QString label = frame.s;
        DisplayObject* target = &clip;
        const int colon = label.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            target = resolvePath(label.left(colon), &clip);
            label = label.mid(colon + 1);
            if (!target)
                return;
        }
        bool isNumber = false;
        const int n = label.toInt(&isNumber);
        if (isNumber) {
            m_player.gotoFrame(*target, n - 1 + bias, play);
            return;
        }
        const int f = m_player.frameForLabel(*target, label.toUtf8());
        if (f >= 0)
            m_player.gotoFrame(*target, f + bias, play);
        return;
    }
    const double n = toNumber(frame);
    if (!std::isfinite(n))
        return;
    // Clamped to ±1e9 before the int conversion so huge numbers cannot overflow.
    m_player.gotoFrame(clip, int(std::clamp(n, -1e9, 1e9)) - 1 + bias, play);
}

// ---------------------------------------------------------------- the interpreter

ExecResult Machine::execute(Frame& f, std::size_t pc, std::size_t end)
{
    checkStack();  // nested with and try blocks recurse too
    // m_frame points at the innermost running frame, which currentTarget reads, and is restored on
    // every exit.
    struct FrameGuard {
        Frame*& slot;
        Frame* outer;
        ~FrameGuard() { slot = outer; }
    } frameGuard{m_frame, std::exchange(m_frame, &f)};
    const std::uint8_t* b = f.bytes;
    // A block never reads past its code.
    end = std::min<std::size_t>(end, std::size_t(f.code->size()));
    // Jump targets within [blockStart, end] stay in this block; others are passed out as Jump
    // results.
    const std::size_t blockStart = pc;
    auto& st = m_stack;
    // Underflow below the frame's base gives undefined and leaves the caller's values alone.
    auto pop = [&]() -> Value {
        if (st.size() > f.stackBase) {
            Value v = std::move(st.back());
            st.pop_back();
            return v;
        }
        return Value();
    };
    // Builds the value in its place on the stack.
    auto push = [&](auto&& v) {
        // Going past kMaxStack values stops the script.
        if (st.size() >= kMaxStack)
            throw AbortScript{};
        st.emplace_back(std::forward<decltype(v)>(v));
    };
    // Reads a NUL-terminated string but never past limit, consuming the NUL when present; an
    // unterminated string runs to the limit.
    auto readString = [&](std::size_t& p, std::size_t limit) {
        const std::size_t s = p;
        while (p < limit && b[p])
            ++p;
        QString out = literal(*f.code, reinterpret_cast<const char*>(b + s), int(p - s));
        if (p < limit)
            ++p;
        return out;
    };
    // SWF 4 code gets 1 and 0 where later code gets true and false.
    auto boolResult = [&](bool v) { return f.version < 5 ? Value(v ? 1.0 : 0.0) : Value(v); };
    // Arithmetic on two numbers works on the stack in place.
    auto twoNumbers = [&]() {
        const std::size_t n = st.size();
        return n >= f.stackBase + 2 && st[n - 1].type == Value::Number && st[n - 2].type == Value::Number;
    };
    // A name from the stack: a string gives up its text without a copy.
    auto popString = [&]() -> QString {
        if (st.size() > f.stackBase && st.back().type == Value::String) {
            QString s = std::move(st.back().s);
            st.pop_back();
            return s;
        }
        return toString(pop());
    };
    auto memberName = [&](Value&& v) -> QString {
        if (v.type == Value::String)
            return std::move(v.s);
        return v.isNumber() ? NumberToString(v.n) : toString(v);
    };
    auto numberOnTop = [&]() { return st.size() > f.stackBase && st.back().type == Value::Number; };
    auto clampString = [&](QString&& s) -> Value {
        if (s.size() > kMaxStringLength) {
            qWarning("avm1: string too long; the script is stopped");
            throw AbortScript{};
        }
        return Value(std::move(s));
    };

    while (pc < end) {
        // The budget is checked once every 65536 actions.
        if ((++m_actions & 0xFFFF) == 0)
            checkBudget();
        const std::uint8_t code = b[pc];
        std::size_t data = pc + 1, len = 0;
        // Codes of 0x80 and up carry a 16-bit length; a header that does not fit ends the block.
        if (code >= 0x80) {
            if (pc + 3 > end)
                break;
            len = U16(b + pc + 1);
            data = pc + 3;
        }
        std::size_t next = data + len;
        if (next > end)
            break;  // a record running past its block ends the block
        switch (code) {
        case op::End:
            return {};
        // One Push holds several typed values: 0 string, 1 float, 2 null, 3 undefined, 4 register,
        // 5 boolean, 6 double, 7 integer, 8 and 9 a constant pool index of 8 or 16 bits. A
        // truncated value ends the record.
        case op::Push: {
            std::size_t p = data;
            while (p < next) {
                const std::uint8_t type = b[p++];
                switch (type) {
                case 0:
                    push(Value(readString(p, next)));
                    break;
                case 1: {
                    if (p + 4 > next) {
                        p = next;
                        break;
                    }
                    float fv;
                    std::memcpy(&fv, b + p, 4);
                    p += 4;
                    push(double(fv));
                    break;
                }
                case 2:
                    push(Value::null());
                    break;
                case 3:
                    push(Value());
                    break;
                case 4: {
                    if (p >= next)
                        break;
                    const std::uint8_t r = b[p++];
                    // A register beyond the frame's count pushes undefined.
                    if (r < f.regs.size())
                        push(f.regs[r]);
                    else
                        push(Value());
                    break;
                }
                case 5:
                    if (p >= next)
                        break;
                    push(Value(b[p++] != 0));
                    break;
                case 6: {
                    if (p + 8 > next) {
                        p = next;
                        break;
                    }
                    // Doubles are stored as two 32-bit halves, high half first, so the halves are
                    // swapped before the bytes are read as a double.
                    std::uint8_t raw[8];
                    std::memcpy(raw, b + p + 4, 4);
                    std::memcpy(raw + 4, b + p, 4);
                    double d;
                    std::memcpy(&d, raw, 8);
                    p += 8;
                    push(d);
                    break;
                }
                case 7: {
                    if (p + 4 > next) {
                        p = next;
                        break;
                    }
                    // A little-endian signed 32-bit integer.
                    const std::int32_t i = std::int32_t(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (std::uint32_t(b[p + 3]) << 24));
                    p += 4;
                    push(double(i));
                    break;
                }
                case 8:
                case 9: {
                    std::size_t idx = 0;
                    if (type == 8) {
                        if (p >= next)
                            break;
                        idx = b[p++];
                    } else {
                        if (p + 2 > next) {
                            p = next;
                            break;
                        }
                        idx = U16(b + p);
                        p += 2;
                    }
                    // An index past the pool, or no pool at all, pushes undefined.
                    if (f.constants && idx < f.constants->size())
                        push((*f.constants)[idx]);
                    else
                        push(Value());
                    break;
                }
                default:
                    p = next;  // unknown type: the rest of the record is unreadable
                    break;
                }
            }
            break;
        }
        case op::Pop:
            if (st.size() > f.stackBase)
                st.pop_back();
            break;
        case op::PushDuplicate: {
            Value v = st.size() > f.stackBase ? st.back() : Value();
            push(std::move(v));
            break;
        }
        case op::StackSwap: {
            Value a = pop(), c = pop();
            push(std::move(a));
            push(std::move(c));
            break;
        }
        case op::ConstantPool: {
            // The frame gets a new pool; a count larger than the record holds reads as many
            // strings as fit.
            auto pool = std::make_shared<std::vector<QString>>();
            if (len >= 2) {
                const int count = U16(b + data);
                std::size_t p = data + 2;
                pool->reserve(std::size_t(count));
                for (int i = 0; i < count && p < next; ++i)
                    pool->push_back(readString(p, next));
            }
            f.constants = std::move(pool);
            break;
        }
        case op::StoreRegister:
            // The top of the stack is copied into the register and stays on the stack.
            if (len >= 1 && b[data] < f.regs.size())
                f.regs[b[data]] = st.size() > f.stackBase ? st.back() : Value();
            break;

        // Arithmetic (SWF 4 forms are numeric; SWF 5 forms follow the value types).
        case op::Add: {
            // Two numbers on top are combined in place, without popping and pushing.
            if (twoNumbers()) {
                const double y = st.back().n;
                st.pop_back();
                const double x = st.back().n;
                st.back().n = x + y;
                break;
            }
            const double y = toNumber(pop()), x = toNumber(pop());
            push(Value(x + y));
            break;
        }
        case op::Subtract: {
            if (twoNumbers()) {
                const double y = st.back().n;
                st.pop_back();
                const double x = st.back().n;
                st.back().n = x - y;
                break;
            }
            const double y = toNumber(pop()), x = toNumber(pop());
            push(Value(x - y));
            break;
        }
        case op::Multiply: {
            if (twoNumbers()) {
                const double y = st.back().n;
                st.pop_back();
                const double x = st.back().n;
                st.back().n = x * y;
                break;
            }
            const double y = toNumber(pop()), x = toNumber(pop());
            push(Value(x * y));
            break;
        }
        case op::Divide: {
            const double y = toNumber(pop()), x = toNumber(pop());
            // SWF 4 code gets the string "#ERROR#" for division by zero; from 5 the IEEE result,
            // such as Infinity or NaN.
            if (y == 0 && f.version < 5)
                push(Value(QStringLiteral("#ERROR#")));
            else
                push(Value(x / y));
            break;
        }
        case op::Modulo: {
            const double y = toNumber(pop()), x = toNumber(pop());
            // fmod keeps the dividend's sign: -7 modulo 3 gives -1.
            push(Value(std::fmod(x, y)));
            break;
        }
        case op::Equals: {
            const double y = toNumber(pop()), x = toNumber(pop());
            push(boolResult(x == y));
            break;
        }
        case op::Less: {
            const double y = toNumber(pop()), x = toNumber(pop());
            push(boolResult(x < y));
            break;
        }
        case op::And: {
            const bool y = toBool(pop()), x = toBool(pop());
            push(boolResult(x && y));
            break;
        }
        case op::Or: {
            const bool y = toBool(pop()), x = toBool(pop());
            push(boolResult(x || y));
            break;
        }
        case op::Not:
            push(boolResult(!toBool(pop())));
            break;
        case op::StringEquals: {
            // Strings compare by UTF-16 code units, here and in StringLess and StringGreater.
            const QString y = toString(pop()), x = toString(pop());
            push(boolResult(x == y));
            break;
        }
        case op::StringLess: {
            const QString y = toString(pop()), x = toString(pop());
            push(boolResult(x < y));
            break;
        }
        case op::StringGreater: {
            const QString y = toString(pop()), x = toString(pop());
            push(boolResult(x > y));
            break;
        }
        case op::StringLength:
        case op::MBStringLength:
            // Both forms count UTF-16 units of the string.
            push(Value(double(toString(pop()).size())));
            break;
        case op::StringAdd: {
            const QString y = toString(pop());
            QString x = toString(pop());
            x += y;
            // A result longer than kMaxStringLength stops the script.
            push(clampString(std::move(x)));
            break;
        }
        case op::StringExtract:
        case op::MBStringExtract: {
            const double count = toNumber(pop()), index = toNumber(pop());
            const QString s = toString(pop());
            // The index counts from 1: index 1 and count 3 of "abcdef" give "abc". An index past
            // the end gives an empty string, and a negative count or one running past the end
            // takes the rest.
            qsizetype start = std::isfinite(index) ? qsizetype(std::clamp(index, 1.0, 1e9)) - 1 : 0;
            qsizetype n = std::isfinite(count) ? qsizetype(std::clamp(count, -1.0, 1e9)) : 0;
            if (start > s.size())
                start = s.size();
            if (n < 0 || start + n > s.size())
                n = s.size() - start;
            push(Value(s.mid(start, n)));
            break;
        }
        case op::ToInteger: {
            const double d = toNumber(pop());
            // Truncates toward zero; NaN becomes 0 and infinities stay.
            push(Value(std::isfinite(d) ? std::trunc(d) : (std::isnan(d) ? 0.0 : d)));
            break;
        }
        case op::CharToAscii:
        case op::MBCharToAscii: {
            const QString s = toString(pop());
            // The first UTF-16 unit, or 0 for an empty string.
            push(s.isEmpty() ? Value(0.0) : Value(double(s[0].unicode())));
            break;
        }
        case op::AsciiToChar:
        case op::MBAsciiToChar: {
            // Only the low 16 bits are used, and code 0 gives an empty string.
            const int c = toInt32(pop()) & 0xFFFF;
            push(Value(c == 0 ? QString() : QString(QChar(c))));
            break;
        }
        case op::RandomNumber: {
            const int max = toInt32(pop());
            // A whole number from 0 to max - 1, or 0 when max is 0 or less.
            push(Value(max <= 0 ? 0.0 : double(Builtins::random() % std::uint32_t(max))));
            break;
        }
        case op::GetTime:
            push(Value(double(m_player.timeMs())));
            break;
        case op::Trace: {
            const Value v = pop();
            // undefined traces as "undefined" in every version, although toString gives an empty
            // string before SWF 7.
            trace(v.isUndefined() ? QStringLiteral("undefined") : toString(v));
            break;
        }

        // SWF 5 operators.
        case op::Add2: {
            // Two numbers add in place; otherwise both become primitives, and if either is a
            // string the result is their concatenation, so 1 + "2" gives "12".
            if (twoNumbers()) {
                const double y = st.back().n;
                st.pop_back();
                st.back().n += y;
                break;
            }
            const Value y = toPrimitive(pop()), x = toPrimitive(pop());
            if (x.isString() || y.isString()) {
                QString s = toString(x);
                s += toString(y);
                push(clampString(std::move(s)));
            } else {
                push(Value(toNumber(x) + toNumber(y)));
            }
            break;
        }
        case op::Less2:
        case op::Greater: {
            // Greater is Less2 with its operands swapped; if either side is NaN the result is
            // undefined, not false.
            if (twoNumbers()) {
                double c = st.back().n;
                st.pop_back();
                double a = st.back().n;
                if (code == op::Greater)
                    std::swap(a, c);
                st.back() = (std::isnan(a) || std::isnan(c)) ? Value() : Value(a < c);
                break;
            }
            Value y = pop(), x = pop();
            if (code == op::Greater)
                std::swap(x, y);
            const Value px = toPrimitive(x), py = toPrimitive(y);
            if (px.isString() && py.isString()) {
                push(Value(px.s < py.s));
            } else {
                const double a = toNumber(px), c = toNumber(py);
                if (std::isnan(a) || std::isnan(c))
                    push(Value());
                else
                    push(Value(a < c));
            }
            break;
        }
        case op::Equals2: {
            const Value y = pop(), x = pop();
            push(Value(equals(x, y)));
            break;
        }
        case op::StrictEquals: {
            const Value y = pop(), x = pop();
            push(Value(strictEquals(x, y)));
            break;
        }
        case op::ToNumber:
            push(Value(toNumber(pop())));
            break;
        case op::ToString:
            push(Value(toString(pop())));
            break;
        case op::TypeOf:
            push(Value(typeOf(pop())));
            break;
        case op::Increment:
            // A number on top changes in place; anything else is converted and replaced.
            if (numberOnTop())
                st.back().n += 1;
            else
                push(Value(toNumber(pop()) + 1));
            break;
        case op::Decrement:
            if (numberOnTop())
                st.back().n -= 1;
            else
                push(Value(toNumber(pop()) - 1));
            break;
        case op::BitAnd: {
            const std::int32_t y = toInt32(pop()), x = toInt32(pop());
            push(Value(double(x & y)));
            break;
        }
        case op::BitOr: {
            const std::int32_t y = toInt32(pop()), x = toInt32(pop());
            push(Value(double(x | y)));
            break;
        }
        case op::BitXor: {
            const std::int32_t y = toInt32(pop()), x = toInt32(pop());
            push(Value(double(x ^ y)));
            break;
        }
        case op::BitLShift: {
            const std::int32_t y = toInt32(pop()), x = toInt32(pop());
            // Shift counts use only their low five bits, so a shift by 33 moves by 1; the left
            // shift goes through unsigned so the overflow is defined.
            push(Value(double(std::int32_t(std::uint32_t(x) << (y & 31)))));
            break;
        }
        case op::BitRShift: {
            const std::int32_t y = toInt32(pop()), x = toInt32(pop());
            push(Value(double(x >> (y & 31))));
            break;
        }
        case op::BitURShift: {
            const std::int32_t y = toInt32(pop()), x = toInt32(pop());
            // The unsigned result can reach 4294967295, so it is pushed as a non-negative double.
            push(Value(double(std::uint32_t(x) >> (y & 31))));
            break;
        }

        // Control flow.
        case op::Jump:
        case op::If: {
            // The signed offset counts from the end of this action: 0 continues with the next
            // action and -N goes back N bytes. If pops its condition only when the record carries
            // an offset.
            if (len < 2)
                break;
            const std::int16_t offset = std::int16_t(U16(b + data));
            const bool take = code == op::Jump || toBool(pop());
            if (take) {
                const std::int64_t target = std::int64_t(next) + offset;
                // A target outside this block but inside the code goes back as a Jump for an
                // enclosing with or try to take; one outside the code ends the block.
                if (target < std::int64_t(blockStart) || target > std::int64_t(end)) {
                    if (target >= 0 && target <= std::int64_t(f.code->size()))
                        return {ExecResult::Jump, Value(), std::size_t(target)};
                    return {};  // out of the code: the block ends
                }
                next = std::size_t(target);
            }
            break;
        }
        case op::Return: {
            ExecResult r;
            r.kind = ExecResult::Return;
            r.value = pop();
            return r;
        }
        case op::Throw:
            throw ScriptThrow{pop()};

        // Variables and members.
        case op::GetVariable: {
            const QString name = popString();
            push(getVariable(f, name));
            break;
        }
        case op::SetVariable: {
            Value v = pop();
            const QString name = popString();
            setVariable(f, name, v);
            break;
        }
        case op::DefineLocal: {
            Value v = pop();
            const QString name = popString();
            // Always writes to the frame's locals, which inside a function is the activation.
            setMember(f.locals, name, v);
            break;
        }
        case op::DefineLocal2: {
            const QString name = popString();
            // The name becomes undefined only when locals lacks it, so declaring it again keeps
            // its value.
            if (!f.locals->own(key(name)))
                setMember(f.locals, name, Value());
            break;
        }
        case op::Delete: {
            const QString name = toString(pop());
            const Value o = pop();
            push(Value(o.isObject() ? remove(o.o, name) : false));
            break;
        }
        case op::Delete2: {
            const QString name = toString(pop());
            bool done = false;
            // Deletes from the innermost scope object that owns the name; if that property cannot
            // be deleted, the search goes on outward.
            for (int i = int(f.scope.size()) - 1; i >= 0 && !done; --i)
                if (f.scope[std::size_t(i)] && f.scope[std::size_t(i)]->own(key(name)))
                    done = remove(f.scope[std::size_t(i)], name);
            push(Value(done));
            break;
        }
        case op::GetMember: {
            const QString name = memberName(pop());
            const Value o = pop();
            push(get(o, name));
            break;
        }
        case op::SetMember: {
            Value v = pop();
            Value name = pop();
            const Value o = pop();
            // Writes to primitives are dropped.
            if (o.isObject())
                setMember(o.o, memberName(std::move(name)), v);
            break;
        }
        case op::InitArray: {
            const int n = toInt32(pop());
            // The first value popped becomes element 0.
            std::vector<Value> items = popArgs(f, n);
            push(Value(ObjectPtr(newArray(std::move(items)))));
            break;
        }
        case op::InitObject: {
            // Pairs come off value then name and are set in reverse of popping, so the earliest
            // pushed pair goes first and a repeated name keeps its last value.
            const int n = std::clamp(toInt32(pop()), 0, 1 << 20);
            ObjectPtr o = newObject();
            std::vector<std::pair<QString, Value>> pairs;
            for (int i = 0; i < n && st.size() > f.stackBase; ++i) {
                Value v = pop();
                pairs.emplace_back(toString(pop()), std::move(v));
            }
            for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
                setMember(o, it->first, it->second);
            push(Value(o));
            break;
        }
        case op::Enumerate:
        case op::Enumerate2: {
            Value o = pop();
            // Enumerate takes a variable name rather than an object.
            if (code == op::Enumerate)
                o = getVariable(f, toString(o));
            // Null marks where the names end for the loop that reads them. Array indices come
            // first, then named children of a clip, then each object's enumerable properties up
            // the chain in the order they were made.
            push(Value::null());
            if (o.isObject()) {
                std::vector<std::pair<std::uint32_t, QString>> names;
                QSet<QString> seen;
                ObjectPtr p = o.o->kind == Kind::Super ? nullptr : o.o;
                if (p && p->kind == Kind::Array) {
                    auto* a = static_cast<ArrayObject*>(p.get());
                    for (std::size_t i = 0; i < a->items.size(); ++i)
                        push(Value(QString::number(i)));
                }
                if (p && p->kind == Kind::Clip) {
                    if (DisplayObject* d = clipOf(o))
                        if (d->sprite)
                            for (auto& [depth, c] : d->sprite->list)
                                if (!c->name.isEmpty())
                                    push(Value(QString::fromUtf8(c->name)));
                }
                for (int guard = 0; p && guard < 256; ++guard, p = p->proto) {
                    names.clear();
                    for (auto it = p->props.begin(); it != p->props.end(); ++it) {
                        // A name seen nearer hides the same name further up, even when the nearer
                        // one is DontEnum.
                        if (seen.contains(it.key()))
                            continue;
                        seen.insert(it.key());
                        if (!(it->flags & DontEnum))
                            names.emplace_back(it->order, it->name);
                    }
                    std::sort(names.begin(), names.end());
                    for (auto& [order, name] : names)
                        push(Value(name));
                }
            }
            break;
        }

        // Functions.
        case op::DefineFunction:
        case op::DefineFunction2: {
            // Records where the body lies in the shared code and captures the current scope,
            // constant pool, target and version; execution then skips over the body.
            auto sf = std::make_shared<ScriptFunction>();
            std::size_t p = data;
            sf->name = readString(p, next);
            const int params = p + 2 <= next ? U16(b + p) : 0;
            p += 2;
            if (code == op::DefineFunction2) {
                sf->v2 = true;
                sf->registers = p < next ? b[p] : 0;
                ++p;
                sf->flags = p + 2 <= next ? U16(b + p) : 0;
                p += 2;
                for (int i = 0; i < params && p < next; ++i) {
                    const int reg = b[p++];
                    sf->params.emplace_back(reg, readString(p, next));
                }
                // A DefineFunction2 always has at least one register.
                sf->registers = std::max(sf->registers, 1);
            } else {
                for (int i = 0; i < params && p < next; ++i)
                    sf->params.emplace_back(0, readString(p, next));
            }
            const int bodySize = p + 2 <= next ? U16(b + p) : 0;
            sf->code = f.code;
            sf->start = next;
            // A body claimed longer than the block is cut at the block's end.
            sf->end = std::min(next + std::size_t(bodySize), end);
            sf->scope = f.scope;
            sf->constants = f.constants;
            sf->target = f.target;
            sf->version = f.version;
            auto fn = std::make_shared<FunctionObject>();
            fn->proto = functionProto;
            fn->script = std::move(sf);
            track(fn);
            // Each script function gets a fresh prototype whose constructor points back at it.
            ObjectPtr proto = newObject();
            proto->setOwn(QStringLiteral("constructor"), QStringLiteral("constructor"), Value(ObjectPtr(fn)), DontEnum);
            fn->setOwn(QStringLiteral("prototype"), QStringLiteral("prototype"), Value(proto), DontEnum);
            const QString name = fn->script->name;
            next = fn->script->end;
            // An unnamed function is pushed; a named one is stored in locals.
            if (name.isEmpty())
                push(Value(ObjectPtr(fn)));
            else
                setMember(f.locals, name, Value(ObjectPtr(fn)));
            break;
        }
        case op::CallFunction: {
            const QString name = popString();
            const int n = toInt32(pop());
            std::vector<Value> args = popArgs(f, n);
            const Value fn = getVariable(f, name);
            // this is the current target's clip object, or undefined when SetTarget left no
            // target.
            push(call(fn, f.target ? Value(clipObject(*f.target)) : Value(), std::move(args)));
            break;
        }
        case op::CallMethod: {
            const Value nameV = pop();
            const Value o = pop();
            const int n = toInt32(pop());
            std::vector<Value> args = popArgs(f, n);
            const QString name = nameV.isNullish() ? QString() : toString(nameV);
            // An empty or null name calls the object itself, with undefined as this.
            if (name.isEmpty()) {
                // The object itself is the function; on `super` this calls the parent's constructor.
                if (o.isObject() && o.o->kind == Kind::Super) {
                    auto* s = static_cast<SuperObject*>(o.o.get());
                    ObjectPtr parentProto = s->home ? s->home->proto : nullptr;
                    // super() calls the parent prototype's __constructor__, or its constructor
                    // when that is not an object, with the current this and the parent prototype
                    // as home.
                    const Value ctor = parentProto ? getMemberRaw(parentProto, QStringLiteral("__constructor__")) : Value();
                    const Value ctor2 = ctor.isObject() ? ctor : (parentProto ? getMemberRaw(parentProto, QStringLiteral("constructor")) : Value());
                    push(call(ctor2, Value(s->self), std::move(args), parentProto));
                } else {
                    push(call(o, Value(), std::move(args)));
                }
                break;
            }
            // super.name() looks the method up from the parent prototype and runs it on the
            // current this.
            if (o.isObject() && o.o->kind == Kind::Super) {
                auto* s = static_cast<SuperObject*>(o.o.get());
                ObjectPtr holder;
                ObjectPtr parentProto = s->home ? s->home->proto : nullptr;
                const Value fn = getMemberRaw(parentProto, name, nullptr, &holder);
                push(call(fn, Value(s->self), std::move(args), holder));
                break;
            }
            ObjectPtr holder;
            Value fn;
            if (o.isObject())
                fn = getMemberRaw(o.o, name, nullptr, &holder);
            else
                fn = get(o, name);
            push(call(fn, o, std::move(args), holder));
            break;
        }
        case op::NewObject: {
            const QString name = popString();
            const int n = toInt32(pop());
            std::vector<Value> args = popArgs(f, n);
            push(construct(getVariable(f, name), std::move(args)));
            break;
        }
        case op::NewMethod: {
            const Value nameV = pop();
            const Value o = pop();
            const int n = toInt32(pop());
            std::vector<Value> args = popArgs(f, n);
            const QString name = nameV.isNullish() ? QString() : toString(nameV);
            // An empty name constructs the object itself.
            const Value ctor = name.isEmpty() ? o : get(o, name);
            push(construct(ctor, std::move(args)));
            break;
        }
        case op::InstanceOf: {
            const Value ctor = pop(), v = pop();
            push(Value(ctor.isObject() && instanceOf(v, ctor.o)));
            break;
        }
        case op::CastOp: {
            // The value is popped before the constructor; the result is the value when it is an
            // instance, null otherwise.
            const Value v = pop(), ctor = pop();
            push(ctor.isObject() && instanceOf(v, ctor.o) ? v : Value::null());
            break;
        }
        case op::ImplementsOp: {
            const Value ctor = pop();
            const int n = toInt32(pop());
            std::vector<Value> ifs = popArgs(f, n);
            // Replaces any interface list on the constructor's prototype; instanceOf reads it.
            if (ctor.isObject()) {
                const Value proto = getMemberRaw(ctor.o, QStringLiteral("prototype"));
                if (proto.isObject())
                    proto.o->setOwn(QStringLiteral("\x01interfaces"), QStringLiteral("\x01interfaces"), Value(ObjectPtr(newArray(ifs))), DontEnum);
            }
            break;
        }
        case op::Extends: {
            const Value super = pop(), sub = pop();
            // The subclass gets a new prototype inheriting from the superclass's, with a hidden
            // __constructor__ for super() to call.
            if (super.isObject() && sub.isObject()) {
                const Value superProto = getMemberRaw(super.o, QStringLiteral("prototype"));
                ObjectPtr proto = newObject(superProto.isObject() ? superProto.o : objectProto);
                proto->setOwn(QStringLiteral("__constructor__"), QStringLiteral("__constructor__"), super, DontEnum);
                setMember(sub.o, QStringLiteral("prototype"), Value(proto));
            }
            break;
        }
        case op::With: {
            // Runs its block with the object as the innermost scope, taking it off again on every
            // exit; a non-object skips the block. A Return inside ends this block too, and a jump
            // is taken here when it lands in this block.
            const Value o = pop();
            const std::size_t size = len >= 2 ? U16(b + data) : 0;
            const std::size_t blockEnd = std::min(next + size, end);
            if (o.isObject()) {
                f.scope.push_back(o.o);
                ExecResult r;
                try {
                    r = execute(f, next, blockEnd);
                } catch (...) {
                    f.scope.pop_back();
                    throw;
                }
                f.scope.pop_back();
                if (r.kind == ExecResult::Return)
                    return r;
                if (r.kind == ExecResult::Jump) {
                    if (r.pc < blockStart || r.pc > end)
                        return r;
                    next = r.pc;
                    break;
                }
            }
            next = blockEnd;
            break;
        }
        case op::Try: {
            // Flag 1 means a catch block, 2 a finally block, and 4 a register rather than a named
            // local for the caught value. Finally runs after try and catch whatever happened, and
            // a Return or jump out of it replaces a pending throw or return.
            if (len < 7)
                break;
            const std::uint8_t flags = b[data];
            const std::size_t trySize = U16(b + data + 1), catchSize = U16(b + data + 3), finallySize = U16(b + data + 5);
            std::size_t p = data + 7;
            QString catchName;
            int catchReg = -1;
            if (flags & 4)
                catchReg = p < next ? b[p] : 0;
            else
                catchName = readString(p, next);
            const std::size_t tryStart = next, catchStart = std::min(tryStart + trySize, end);
            const std::size_t finallyStart = std::min(catchStart + ((flags & 1) ? catchSize : 0), end);
            const std::size_t after = std::min(finallyStart + ((flags & 2) ? finallySize : 0), end);
            const std::size_t scopeDepth = f.scope.size();
            const std::size_t stackDepth = st.size();
            ExecResult r;
            bool pendingThrow = false;
            Value thrown;
            try {
                r = execute(f, tryStart, catchStart);
            } catch (const ScriptThrow& t) {
                // A throw leaves scopes and stack as they were where it was thrown; both are cut
                // back to their depths at the Try.
                f.scope.resize(scopeDepth);
                st.resize(std::max(stackDepth, f.stackBase));
                if (flags & 1) {
                    if (catchReg >= 0) {
                        if (std::size_t(catchReg) < f.regs.size())
                            f.regs[std::size_t(catchReg)] = t.value;
                    } else {
                        setMember(f.locals, catchName, t.value);
                    }
                    try {
                        r = execute(f, catchStart, finallyStart);
                    } catch (const ScriptThrow& t2) {
                        // A throw from the catch block is held until finally has run, then thrown
                        // on.
                        pendingThrow = true;
                        thrown = t2.value;
                    }
                } else {
                    pendingThrow = true;
                    thrown = t.value;
                }
            }
            if (flags & 2) {
                ExecResult fr = execute(f, finallyStart, after);
                if (fr.kind != ExecResult::Normal)
                    return fr;
            }
            if (pendingThrow)
                throw ScriptThrow{thrown};
            if (r.kind == ExecResult::Return)
                return r;
            if (r.kind == ExecResult::Jump) {
                if (r.pc < blockStart || r.pc > end)
                    return r;
                next = r.pc;
                break;
            }
            next = after;
            break;
        }

        // Timelines.
        case op::GotoFrame:
            // GotoFrame carries a 0-based frame number, while GotoFrame2 takes a 1-based value
            // from the stack.
            if (len >= 2 && f.target)
                m_player.gotoFrame(*f.target, U16(b + data), false);
            break;
        case op::GoToLabel: {
            std::size_t p = data;
            const QString label = readString(p, next);
            if (f.target) {
                const int fr = m_player.frameForLabel(*f.target, label.toUtf8());
                if (fr >= 0)
                    m_player.gotoFrame(*f.target, fr, false);
            }
            break;
        }
        case op::GotoFrame2: {
            const std::uint8_t flags = len >= 1 ? b[data] : 0;
            // Flag 1 plays after going; flag 2 adds a 16-bit scene bias.
            const int bias = (flags & 2) && len >= 3 ? U16(b + data + 1) : 0;
            const Value frame = pop();
            if (f.target)
                gotoFrameValue(*f.target, frame, flags & 1, bias);
            break;
        }
        case op::NextFrame:
            if (f.target && f.target->sprite)
                m_player.gotoFrame(*f.target, f.target->sprite->current + 1, false);
            break;
        case op::PrevFrame:
            if (f.target && f.target->sprite)
                m_player.gotoFrame(*f.target, std::max(0, f.target->sprite->current - 1), false);
            break;
        case op::Play:
            if (f.target && f.target->sprite)
                f.target->sprite->playing = true;
            break;
        case op::Stop:
            if (f.target && f.target->sprite)
                f.target->sprite->playing = false;
            break;
        case op::SetTarget:
        // Paths resolve from the clip the block started on, not from the current target, and an
        // empty string returns to that clip. The timeline clip in the scope is replaced too, so
        // names resolve on the new target; with an unknown target the scope falls back to the
        // original clip.
        case op::SetTarget2: {
            QString path;
            Value v;
            if (code == op::SetTarget) {
                std::size_t p = data;
                path = readString(p, next);
                v = Value(path);
            } else {
                v = pop();
            }
            DisplayObject* d = nullptr;
            if (v.isObject())
                d = clipOf(v);
            else if (toString(v).isEmpty())
                d = f.original.get();
            else
                d = resolvePath(toString(v), f.original.get());
            // An unknown target leaves the timeline actions without a clip, as the Flash player does.
            f.target = d ? d->shared_from_this() : nullptr;
            if (f.clipScope >= 0 && std::size_t(f.clipScope) < f.scope.size()) {
                DisplayObject* base = d ? d : f.original.get();
                if (base)
                    f.scope[std::size_t(f.clipScope)] = clipObject(*base);
            }
            break;
        }
        case op::GetProperty: {
            // Properties are addressed by their index in kPropNames.
            const int index = toInt32(pop());
            const Value t = pop();
            DisplayObject* d = targetOf(f, t);
            push(d ? getProperty(*d, index) : Value());
            break;
        }
        case op::SetProperty: {
            const Value v = pop();
            const int index = toInt32(pop());
            const Value t = pop();
            if (DisplayObject* d = targetOf(f, t))
                setProperty(*d, index, v);
            break;
        }
        case op::CloneSprite: {
            const int depth = toInt32(pop());
            // Popped as depth, name, then the clip to copy.
            const QString name = toString(pop());
            const Value source = pop();
            if (DisplayObject* d = targetOf(f, source))
                m_player.duplicate(*d, name.toUtf8(), depth);  // the compiler already added 16384
            break;
        }
        case op::RemoveSprite: {
            const Value t = pop();
            if (DisplayObject* d = targetOf(f, t))
                if (d->scriptCreated)
                    m_player.removeObject(*d);
            break;
        }
        case op::StartDrag: {
            const Value t = pop();
            const bool lock = toBool(pop());
            const bool constrain = toBool(pop());
            QRectF bounds;
            if (constrain) {
                // Constraint edges come off as bottom, right, top and left, so x1 and y1 were
                // pushed first.
                const double y2 = toNumber(pop()), x2 = toNumber(pop()), y1 = toNumber(pop()), x1 = toNumber(pop());
                bounds = QRectF(QPointF(x1, y1), QPointF(x2, y2));
            }
            if (DisplayObject* d = targetOf(f, t))
                Builtins::startDrag(*this, *d, lock, constrain, bounds);
            break;
        }
        case op::EndDrag:
            dragged.reset();
            break;
        case op::WaitForFrame:
        case op::WaitForFrame2:
            // Every frame is loaded: never skip.
            if (code == op::WaitForFrame2)
                pop();
            break;
        // Runs the action lists of another frame at once, on that clip: a 1-based number or a
        // label, optionally as "path:frame". Unknown frames do nothing.
        case op::Call: {
            const Value frame = pop();
            DisplayObject* d = f.target.get();
            QString fs = toString(frame);
            const int colon = fs.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0) {
                d = resolvePath(fs.left(colon), f.target.get());
                fs = fs.mid(colon + 1);
            }
            if (d && d->sprite && d->sprite->timeline) {
                bool isNumber = false;
                int n = fs.toInt(&isNumber) - 1;
                if (!isNumber)
                    n = m_player.frameForLabel(*d, fs.toUtf8());
                if (n >= 0 && n < d->sprite->frameCount())
                    for (const QByteArray& code2 : d->sprite->timeline->frames[std::size_t(n)].actions)
                        run(*d, code2);
            }
            break;
        }
        case op::TargetPath: {
            const Value v = pop();
            DisplayObject* d = clipOf(v);
            // undefined for anything that is not a live clip.
            push(d ? Value(targetPath(*d)) : Value());
            break;
        }
        case op::GetURL: {
            std::size_t p = data;
            const QString url = readString(p, next);
            const QString target = readString(p, next);
            // FSCommand URLs go straight to the command list; all others go to the hidden global
            // getURL with flags 0.
            if (url.startsWith(QLatin1String("FSCommand:"), Qt::CaseInsensitive))
                fscommand(url.mid(10), target);
            else  // loads into a level or clip (Loading.cpp)
                callMethod(Value(global), QStringLiteral("\x01getURL"), {Value(url), Value(target), Value(0.0)});
            break;
        }
        case op::GetURL2: {
            const Value target = pop();
            const QString url = toString(pop());
            if (url.startsWith(QLatin1String("FSCommand:"), Qt::CaseInsensitive))
                fscommand(url.mid(10), toString(target));
            else if (data < next)
                callMethod(Value(global), QStringLiteral("\x01getURL"), {Value(url), target, Value(double(b[data]))});
            break;
        }
        case op::FSCommand2: {
            const int n = toInt32(pop());
            std::vector<Value> args = popArgs(f, n);
            // Only the first argument, the command, is kept.
            fscommand(args.empty() ? QString() : toString(args[0]), QString());
            break;
        }
        case op::ToggleQuality:
            break;
        case op::StopSounds:
            m_player.stopAllSounds();
            break;
        default:
            break;  // unknown actions are skipped by their length
        }
        pc = next;
    }
    return {};
}

// ---------------------------------------------------------------- events

void Machine::event(DisplayObject& clip, std::uint32_t eventBit)
{
    // Clip action records matching the event run first, each from a copy of the list since a
    // handler may change it, then the matching script handler on the clip object. A throw from one
    // record does not stop the ones after it.
    runTopLevel(clip, [&] {
        // Clip action records of the placement run on the clip.
        for (const swf::ClipAction& a : std::vector<swf::ClipAction>(clip.clipActions)) {
            if (!(a.events & eventBit))
                continue;
            Frame f;
            f.code = std::make_shared<const QByteArray>(a.actions);
            f.bytes = reinterpret_cast<const std::uint8_t*>(f.code->constData());
            ObjectPtr self = clipObject(clip);
            f.scope = {global, self};
            f.clipScope = 1;
            f.locals = self;
            f.self = Value(self);
            f.original = clip.shared_from_this();
            f.target = f.original;
            f.regs.resize(4);
            f.version = m_version;
            f.stackBase = m_stack.size();
            try {
                execute(f, 0, std::size_t(a.actions.size()));
            } catch (const ScriptThrow&) {
            }
        }
        const char* name = nullptr;
        switch (eventBit) {
        case swf::EvLoad: name = "onLoad"; break;
        case swf::EvEnterFrame: name = "onEnterFrame"; break;
        case swf::EvUnload: name = "onUnload"; break;
        case swf::EvPress: name = "onPress"; break;
        case swf::EvRelease: name = "onRelease"; break;
        case swf::EvReleaseOutside: name = "onReleaseOutside"; break;
        case swf::EvRollOver: name = "onRollOver"; break;
        case swf::EvRollOut: name = "onRollOut"; break;
        case swf::EvDragOver: name = "onDragOver"; break;
        case swf::EvDragOut: name = "onDragOut"; break;
        case swf::EvMouseDown: name = "onMouseDown"; break;
        case swf::EvMouseUp: name = "onMouseUp"; break;
        case swf::EvMouseMove: name = "onMouseMove"; break;
        case swf::EvKeyDown: name = "onKeyDown"; break;
        case swf::EvKeyUp: name = "onKeyUp"; break;
        default: break;
        }
        // Handlers are looked up only on clips that already have a script object, and buttons get
        // no onLoad handler.
        if (!name || !clip.script)
            return;
        if (eventBit == swf::EvLoad && clip.character && clip.character->kind == movie::CharKind::Button)
            return;
        const ObjectPtr self = clipObject(clip);
        const Value fn = getMemberRaw(self, QString::fromLatin1(name));
        if (fn.isObject() && fn.o->kind == Kind::Function) {
            try {
                call(fn, Value(self), {});
            } catch (const ScriptThrow&) {
            }
        }
    });
}

bool Machine::isButtonClip(const DisplayObject& o) const
{
    // A clip acts as a button when any of five mouse handlers is a function on it or its
    // prototypes.
    if (!o.script)
        return false;
    auto self = std::static_pointer_cast<Object>(std::static_pointer_cast<ClipObject>(o.script));
    auto* m = const_cast<Machine*>(this);
    for (const char* n : {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut"}) {
        const Value v = m->getMemberRaw(self, QString::fromLatin1(n));
        if (v.isObject() && v.o->kind == Kind::Function)
            return true;
    }
    return false;
}

void Machine::broadcast(std::uint32_t eventBit, int keyCode)
{
    // Clip events and handlers of every clip, then the listeners of Mouse or Key.
    std::vector<std::shared_ptr<DisplayObject>> clips;
    std::function<void(DisplayObject&)> walk = [&](DisplayObject& o) {
        if (!o.sprite)
            return;
        for (auto& [d, c] : o.sprite->list) {
            bool wants = c->script != nullptr;
            for (const swf::ClipAction& a : c->clipActions)
                wants |= (a.events & eventBit) != 0;
            if (wants && c->isSprite())
                clips.push_back(c);
            walk(*c);
        }
    };
    for (DisplayObject* l : m_player.levels())
        walk(*l);
    if (eventBit == swf::EvKeyDown)
        lastKeyAscii = keyCode;
    for (auto& c : clips)
        m_player.queueEvent(*c, eventBit);
    if (eventBit == swf::EvMouseMove)
        Builtins::updateDrag(*this);
    // Key events go to Key's listeners, mouse events to Mouse's.
    const ObjectPtr source = (eventBit == swf::EvKeyDown || eventBit == swf::EvKeyUp) ? keyObject : mouseObject;
    const char* name = eventBit == swf::EvKeyDown   ? "onKeyDown"
                       : eventBit == swf::EvKeyUp   ? "onKeyUp"
                       : eventBit == swf::EvMouseDown ? "onMouseDown"
                       : eventBit == swf::EvMouseUp   ? "onMouseUp"
                                                      : "onMouseMove";
    if (source)
        runTopLevel(m_player.root(), [&] { Builtins::broadcastMessage(*this, source, QString::fromLatin1(name), {}); });
}

// ---------------------------------------------------------------- intervals

int Machine::addInterval(const Value& object, const Value& function, const QString& method, double ms, std::vector<Value> args, bool once)
{
    // At most 10000 intervals; beyond that 0 is returned and nothing is set.
    if (m_intervals.size() >= 10000)
        return 0;
    Interval i;
    i.id = m_nextInterval++;
    i.object = object;
    i.function = function;
    i.method = method;
    // Periods under 1 ms, NaN or infinite become 1 ms, and the first call falls one period after
    // now.
    i.periodMs = std::isfinite(ms) ? std::max(ms, 1.0) : 1.0;
    i.nextMs = double(m_player.timeMs()) + i.periodMs;
    i.args = std::move(args);
    i.once = once;
    m_intervals.push_back(std::move(i));
    return m_intervals.back().id;
}

void Machine::clearInterval(int id)
{
    // Unknown ids are ignored.
    std::erase_if(m_intervals, [id](const Interval& i) { return i.id == id; });
}

void Machine::beginFrame()
{
    // Intervals fire by the virtual clock: at most once per frame each, as the Flash player
    // does at frame rates slower than the interval.
    const double now = double(m_player.timeMs());
    // Due ids are collected first and each looked up again, since a callback may clear or add
    // intervals.
    std::vector<int> due;
    for (const Interval& i : m_intervals)
        if (i.nextMs <= now)
            due.push_back(i.id);
    for (int id : due) {
        auto it = std::find_if(m_intervals.begin(), m_intervals.end(), [id](const Interval& i) { return i.id == id; });
        if (it == m_intervals.end())
            continue;
        // The callback runs from a copy, so clearing its own interval does not disturb it.
        Interval i = *it;
        if (i.once) {
            m_intervals.erase(it);
        } else {
            // With a 10 ms period due at 100 and now at 135, the next time becomes 110, still
            // past, so it is set to 145.
            it->nextMs += it->periodMs;
            if (it->nextMs <= now)
                it->nextMs = now + it->periodMs;  // a slow frame rate skips, it does not catch up
        }
        runTopLevel(m_player.root(), [&] {
            try {
                if (!i.method.isEmpty())
                    callMethod(i.object, i.method, i.args);
                else
                    call(i.function, Value(), i.args);
            } catch (const ScriptThrow&) {
            }
        });
    }
    Builtins::updateDrag(*this);
    // Frame hooks run after intervals and dragging each frame, in the order they were added.
    for (std::size_t i = 0; i < frameHooks.size(); ++i)
        frameHooks[i]();
}

player::DisplayObject* Machine::currentTarget() const { return m_frame && m_frame->target ? m_frame->target.get() : nullptr; }

bool Machine::pending() const
{
    // True while anything can still change the movie: intervals, any module's hook, or an
    // enter-frame clip action or own onEnterFrame on a level or any clip below it; inherited
    // onEnterFrame handlers do not count.
    if (!m_intervals.empty())
        return true;
    for (const auto& hook : pendingHooks)
        if (hook())
            return true;
    // Enter-frame handlers keep a movie alive.
    std::function<bool(const DisplayObject&)> walk = [&](const DisplayObject& o) -> bool {
        if (!o.sprite)
            return false;
        for (const auto& [d, c] : o.sprite->list) {
            for (const swf::ClipAction& a : c->clipActions)
                if (a.events & swf::EvEnterFrame)
                    return true;
            if (c->script) {
                auto self = std::static_pointer_cast<ClipObject>(c->script);
                if (self->own(const_cast<Machine*>(this)->key(QStringLiteral("onEnterFrame"))))
                    return true;
            }
            if (walk(*c))
                return true;
        }
        return false;
    };
    for (DisplayObject* l : m_player.levels()) {
        if (l->script) {
            auto self = std::static_pointer_cast<ClipObject>(l->script);
            if (self->own(const_cast<Machine*>(this)->key(QStringLiteral("onEnterFrame"))))
                return true;
        }
        if (walk(*l))
            return true;
    }
    return false;
}

void Machine::throwError(const QString& message)
{
    // Throws a new Error object holding the message as a script exception.
    const Value ctor = getMemberRaw(global, QStringLiteral("Error"));
    throw ScriptThrow{construct(ctor, {Value(message)})};
}

}  // namespace flash::avm1
