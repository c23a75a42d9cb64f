#pragma once

#include "flash/avm1/Object.h"
#include "flash/player/Player.h"
#include "flash/player/ScriptBitmap.h"
#include "flash/player/Scripting.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <map>

namespace flash::avm1 {

struct Frame;
struct ExecResult;

// ActionScript 1 and 2: runs DoAction, DoInitAction, clip event and button code of SWF 4 to 8
// movies against the player's display tree.
class Machine : public player::Scripting {
public:
    explicit Machine(player::Player& player);
    ~Machine() override;

    // player::Scripting
    void run(player::DisplayObject& clip, const QByteArray& code) override;
    void event(player::DisplayObject& clip, std::uint32_t eventBit) override;
    void broadcast(std::uint32_t eventBit, int keyCode) override;
    void removed(player::DisplayObject& o) override;
    void beginFrame() override;
    bool pending() const override;
    bool isButtonClip(const player::DisplayObject& o) const override;
    void updateTextBindings() override;  // TextFieldClass.cpp
    void textChanged(player::DisplayObject& field) override;
    void focusChanged(player::DisplayObject* old, player::DisplayObject* now) override;
    bool tabKey(bool backwards) override;
    void followLink(player::DisplayObject& field, const QString& url, const QString& target) override;
    ObjectPtr selectionObject;

private:
    void syncBindings();
    player::DisplayObject* tabTarget(bool backwards, bool& handled);

public:
    // Every trace() line goes here, in order.
    void setTraceHandler(std::function<void(const QString&)> handler) { m_trace = std::move(handler); }
    void trace(const QString& line);
    // fscommand calls, recorded: they have no effect here.
    const QStringList& fscommands() const { return m_fscommands; }
    // Actions executed since the machine started (for benchmarks).
    std::int64_t totalActions() const { return m_totalActions + m_actions; }
    void fscommand(const QString& command, const QString& args);

    // --- for the built-in classes ---
    int version() const { return m_version; }
    player::Player& player() { return m_player; }
    QString key(const QString& name) const { return m_version >= 7 ? name : name.toLower(); }
    // key(name) with its hash, remembered for names met again (a constant pool's names are met
    // on every pass of a loop). `plain`: no path separators in the name. It refers to the name
    // it was made from, so it lives no longer than that.
    struct Key {
        Key(Machine& m, const QString& name);
        Key(const Key&) = delete;
        Key& operator=(const Key&) = delete;
        const QString& key() const { return *text; }
        QString folded;       // before SWF 7: the name in lower case
        const QString* text;  // the key: the name itself from SWF 7, else `folded`
        std::uint32_t hash = 0;
        bool plain = true;
    };
    Value get(const Value& object, const QString& name);
    void set(const Value& object, const QString& name, const Value& value);
    bool has(const ObjectPtr& object, const QString& name);
    bool remove(const ObjectPtr& object, const QString& name);
    Value call(const Value& function, const Value& self, std::vector<Value> args, const ObjectPtr& home = nullptr);
    Value construct(const Value& constructor, std::vector<Value> args);
    Value callMethod(const Value& object, const QString& name, std::vector<Value> args);
    double toNumber(const Value& v);
    QString toString(const Value& v);
    bool toBool(const Value& v) const;
    std::int32_t toInt32(const Value& v);
    Value toPrimitive(const Value& v, bool preferString = false);
    ObjectPtr toObject(const Value& v);
    bool equals(const Value& a, const Value& b);
    bool strictEquals(const Value& a, const Value& b) const;
    QString typeOf(const Value& v);
    bool instanceOf(const Value& v, const ObjectPtr& ctor);

    ObjectPtr newObject(const ObjectPtr& proto = nullptr);
    std::shared_ptr<ArrayObject> newArray(std::vector<Value> items = {});
    std::shared_ptr<FunctionObject> newNative(NativeFn fn, const ObjectPtr& prototype = nullptr);
    // Adds a native method to an object (not enumerable).
    void method(const ObjectPtr& on, const QString& name, NativeFn fn);
    void constant(const ObjectPtr& on, const QString& name, const Value& v, std::uint8_t flags = DontEnum | DontDelete);
    // A class: constructor function with a prototype object.
    std::shared_ptr<FunctionObject> defineClass(const QString& name, NativeFn ctor, const ObjectPtr& prototype);
    void addProperty(const ObjectPtr& on, const QString& name, NativeFn getter, NativeFn setter);

    // Display objects as script objects.
    ObjectPtr clipObject(player::DisplayObject& o);
    player::DisplayObject* clipOf(const Value& v);
    player::DisplayObject* resolvePath(const QString& path, player::DisplayObject* base);
    QString targetPath(const player::DisplayObject& o) const;
    // "_root" (the root of the level `from` lives in) and "_levelN"; null for other names and
    // levels nothing is loaded into.
    player::DisplayObject* rootNamed(const QString& name, player::DisplayObject* from);
    // Where Object.registerClass files a symbol: symbol ids are per movie.
    QString registryKey(const movie::Movie& library, std::uint16_t id) const;
    QString slashPath(const player::DisplayObject& o) const;
    player::DisplayObject* findChild(player::DisplayObject& parent, const QString& name) const;

    void throwError(const QString& message);  // a script-visible Error
    QString newId();
    ObjectPtr global, objectProto, functionProto, arrayProto, stringProto, numberProto, booleanProto, clipProto, buttonProto,
        errorProto, dateProto, textFieldProto;
    std::function<void(ObjectPtr)> onNewClip;
    // What the movie's BitmapData pictures may hold at once.
    std::shared_ptr<player::BitmapMemory> bitmapMemory;

    // How long one script may run before it is abandoned: the first time, and after that
    // (fuzzers shorten both).
    void setTimeLimits(int firstMs, int laterMs)
    {
        m_firstTimeoutMs = firstMs;
        m_laterTimeoutMs = laterMs;
    }

    // Limits against hostile code.
    static constexpr std::int64_t kMaxActionsPerRun = 200'000'000;
    static constexpr int kFirstTimeoutMs = 3000, kLaterTimeoutMs = 500;
    static constexpr int kMaxCallDepth = 256;
    // Native stack a script may use, whatever its depth of calls and nested blocks.
    static constexpr std::uintptr_t kMaxStackBytes = 2u * 1024u * 1024u;
    static constexpr int kMaxStringLength = 32 * 1024 * 1024;
    static constexpr std::size_t kMaxArrayLength = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxStack = 1 << 20;

    // Intervals and timeouts on the virtual clock.
    int addInterval(const Value& object, const Value& function, const QString& method, double ms, std::vector<Value> args, bool once);
    void clearInterval(int id);
    // Listeners by broadcaster (Key, Mouse, Stage).
    ObjectPtr keyObject, mouseObject, stageObject;
    // Drag state for startDrag.
    std::weak_ptr<player::DisplayObject> dragged;
    QPointF dragOffset;
    bool dragLock = false;
    QRectF dragBounds;
    bool hasDragBounds = false;
    int lastKeyAscii = 0;

    QString stringFromSwf(const char* data, int length) const;

    // Built-in classes that work across frames (loading, sound) hook in here: the first run at
    // the start of every frame, the second keep the movie from counting as stopped.
    std::vector<std::function<void()>> frameHooks;
    std::vector<std::function<bool()>> pendingHooks;
    // The timeline of the code running now (null outside scripts).
    player::DisplayObject* currentTarget() const;
    // Runs native work that calls into scripts from outside any script (events of loads and sounds).
    void runCallback(player::DisplayObject& clip, const std::function<void()>& body) { runTopLevel(clip, body); }

private:
    friend struct Frame;
    ExecResult execute(Frame& f, std::size_t pc, std::size_t end);
    Value callScript(const ObjectPtr& fnObject, const Value& self, std::vector<Value>& args, const ObjectPtr& home);
    void runTopLevel(player::DisplayObject& clip, const std::function<void()>& body);
    Value getVariable(Frame& f, const QString& name);
    void setVariable(Frame& f, const QString& name, const Value& v);
    Value getMemberRaw(const ObjectPtr& o, const QString& name, bool* found = nullptr, ObjectPtr* holder = nullptr);
    Value getMemberKey(const ObjectPtr& o, const QString& name, const Key& k, bool* found = nullptr, ObjectPtr* holder = nullptr);
    void setMember(const ObjectPtr& o, const QString& name, const Value& v);
    void setMemberKey(const ObjectPtr& o, const QString& name, const Key& k, const Value& v);
    bool hasKey(const ObjectPtr& object, const QString& name, const Key& k);
    bool clipGet(player::DisplayObject& d, const QString& name, Value& out);
    bool clipGet(player::DisplayObject& d, const QString& name, const Key& k, Value& out);
    bool clipSet(player::DisplayObject& d, const QString& name, const Value& v);
    Value getProperty(player::DisplayObject& d, int index);
    void setProperty(player::DisplayObject& d, int index, const Value& v);
    player::DisplayObject* targetOf(Frame& f, const Value& v);
    void gotoFrameValue(player::DisplayObject& clip, const Value& frame, bool play, int bias);
    void installBuiltins();
    std::vector<Value> popArgs(Frame& f, int count);
    void checkBudget();

    player::Player& m_player;
    int m_version;
    std::function<void(const QString&)> m_trace;
    QStringList m_fscommands;
    std::vector<Value> m_stack;
    int m_depth = 0;
    std::int64_t m_actions = 0;
    std::int64_t m_totalActions = 0;
    QElapsedTimer m_runTimer;
    bool m_timedOutBefore = false;
    int m_firstTimeoutMs = kFirstTimeoutMs, m_laterTimeoutMs = kLaterTimeoutMs;
    bool m_inRun = false;
    Frame* m_frame = nullptr;  // innermost running block
    std::uintptr_t m_stackTop = 0;
    void checkStack();
    struct KeyCacheEntry {
        QString name;  // holds the characters, so their address cannot be reused while cached
        QString folded;
        std::uint32_t hash = 0;
        bool plain = true;
    };
    std::vector<KeyCacheEntry> m_keyCache;
    std::vector<std::pair<std::vector<ObjectPtr>, std::vector<Value>>> m_spareVectors;  // see callScript
    // Strings of action records, decoded once: by the address of their bytes in a block the entry
    // keeps alive. Names pushed as literals then also meet the key cache on every pass.
    struct LiteralCacheEntry {
        QByteArray block;
        const char* at = nullptr;
        int length = -1;
        QString text;
    };
    std::vector<LiteralCacheEntry> m_literalCache;
    QString literal(const QByteArray& block, const char* at, int length);
    std::vector<std::weak_ptr<Object>> m_allObjects;
    std::size_t m_liveObjects = 0;
    int m_idCounter = 0;

    struct Interval {
        int id;
        Value object, function;
        QString method;
        double periodMs, nextMs;
        std::vector<Value> args;
        bool once;
    };
    std::vector<Interval> m_intervals;
    int m_nextInterval = 1;

public:
    static constexpr std::size_t kMaxObjects = 2'000'000;
    void track(const ObjectPtr& o);
};

struct AbortScript {};
struct ScriptThrow {
    Value value;
};

}  // namespace flash::avm1
