// Sound: a script's handle on the sounds of one clip (or of the whole movie): sounds attached by
// linkage name or loaded from an MP3 file beside the movie, started and stopped, and the
// clip's volume, pan and channel mix.
#include "flash/avm1/Builtins.h"
#include "flash/avm1/LocalFiles.h"

#include <QFileInfo>
#include <cmath>
#include <map>
#include <optional>

namespace flash::avm1::Builtins {

namespace {

using player::DisplayObject;

// The reference player keeps the transform in whole numbers and lets them wrap.
struct IntTransform {
    // All fields are whole percentages. Volume 100 with ll and rr at 100 and the cross terms at 0
    // leaves sound unchanged.
    std::int32_t volume = 100, ll = 100, lr = 0, rl = 0, rr = 100;  // lr: right in to left out
};

// Keeps the low 32 bits as a signed value. For example, 100 - (-2147483648) = 2147483748 wraps to
// -2147483548.
std::int32_t Wrap(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

// A number made whole the way the reference player's conversion does it: NaN and anything out
// of range become the smallest integer.
std::int32_t ClampToInt(double d)
{
    // Finite values in range are truncated toward zero: 3.9 becomes 3 and -3.9 becomes -3. NaN,
    // infinities and values such as 1e10 all become -2147483648.
    if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0)
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(d);
}

// Each percentage is divided by 100, so volume 50 becomes 0.5. lr (right in, left out) feeds
// rightToLeft, and rl feeds leftToRight.
swf::SoundTransform ToMixer(const IntTransform& t)
{
    swf::SoundTransform s;
    s.volume = t.volume / 100.0;
    s.leftToLeft = t.ll / 100.0;
    s.rightToLeft = t.lr / 100.0;
    s.leftToRight = t.rl / 100.0;
    s.rightToRight = t.rr / 100.0;
    return s;
}

class SoundObject : public Object {
public:
    SoundObject() : Object(Kind::Other) {}
    bool hasTarget = false;
    // The target is kept as the script gave it, either a clip object or a path string, and Owner
    // re-resolves it on every call.
    Value target;  // resolved on every call: a clip renamed away is not found
    std::shared_ptr<const movie::SoundChar> sound;
    std::optional<double> durationMs;
    double positionMs = 0;
    // Holds the mixer's id for the most recent started instance. 0 means nothing is being tracked
    // as playing.
    std::uint64_t instance = 0;
    bool streaming = false;
    bool propertiesAdded = false;
    // loadSound: waiting for its frame, with the plays asked for meanwhile.
    bool loading = false;
    int loadDueFrame = 0;
    QString loadUrl;
    // Each queued play is a pair of offset in seconds and loop count, replayed in order by
    // FinishLoad.
    std::vector<std::pair<double, int>> queuedPlays;
    // bytesTotal stays -1 until a load succeeds, and while it is negative getBytesLoaded and
    // getBytesTotal answer undefined.
    double bytesLoaded = 0, bytesTotal = -1;
};

// One SoundState is created per InstallSound and captured by the methods and hooks that use it.
// clips is keyed by raw pointer, and the weak_ptr beside each key tells whether that entry still
// belongs to a live display object.
struct SoundState {
    IntTransform global;
    std::map<const DisplayObject*, std::pair<std::weak_ptr<DisplayObject>, IntTransform>> clips;
    std::vector<std::weak_ptr<SoundObject>> active;  // playing or loading
};

std::shared_ptr<SoundObject> Self(const Value& self)
{
    if (!self.isObject())
        return nullptr;
    // Any object that is not a SoundObject gives null, so the methods do nothing when called on a
    // foreign `this`.
    return std::dynamic_pointer_cast<SoundObject>(self.o);
}

// The owner: null for a sound of the whole movie; `missing` when a target was given and is
// not found now.
DisplayObject* Owner(Machine& m, const SoundObject& s, bool& missing)
{
    missing = false;
    if (!s.hasTarget)
        return nullptr;
    // A clip object whose display object has been removed counts as missing; it does not fall back
    // to its path. Only a string target is looked up as a path, relative to the current timeline.
    if (DisplayObject* d = m.clipOf(s.target))
        return d->removed ? (missing = true, nullptr) : d;
    if (s.target.isString()) {
        if (DisplayObject* d = m.resolvePath(s.target.s, m.currentTarget()))
            return d;
    }
    missing = true;
    return nullptr;
}

// The sound object called on and the clip it speaks for; nothing when either is gone.
std::shared_ptr<SoundObject> Resolve(Machine& m, const Value& self, DisplayObject*& owner)
{
    auto s = Self(self);
    bool missing = false;
    owner = s ? Owner(m, *s, missing) : nullptr;
    // A SoundObject with no target resolves with a null owner and is still returned. Null is
    // returned only when `this` is not a sound, or its target cannot be found.
    return s && !missing ? s : nullptr;
}

player::SoundCommands::ClipKey KeyOf(Machine& m, DisplayObject* owner)
{
    // A missing owner means the root. The mixer key is the display object's sprite when it has
    // one, and otherwise the display object itself.
    DisplayObject* d = owner ? owner : &m.player().root();
    return d->sprite ? static_cast<const void*>(d->sprite.get()) : static_cast<const void*>(d);
}

IntTransform& TransformOf(SoundState& st, DisplayObject* owner)
{
    if (!owner)
        return st.global;
    auto it = st.clips.find(owner);
    // An entry whose weak_ptr has expired belongs to a destroyed object whose address was reused.
    // It is replaced by a default transform, so the new clip starts at volume 100 with no pan.
    if (it == st.clips.end() || it->second.first.expired())
        it = st.clips.insert_or_assign(owner, std::make_pair(owner->weak_from_this(), IntTransform{})).first;
    return it->second.second;
}

void Apply(Machine& m, SoundState& st, DisplayObject* owner)
{
    // Without a mixer the transform is only stored; it is not sent.
    player::SoundCommands* out = m.player().soundCommands();
    if (!out)
        return;
    if (owner)
        out->setSoundTransform(KeyOf(m, owner), ToMixer(TransformOf(st, owner)));
    else
        out->setGlobalSoundTransform(ToMixer(st.global));
}

// Linkage names are looked up in the movie the sound's clip came from (the root's for a
// global sound).
std::shared_ptr<const movie::Movie> LibraryOf(Machine& m, DisplayObject* owner)
{
    return m.player().libraryPtrFor(owner ? *owner : m.player().root());
}

const movie::SoundChar* Exported(Machine& m, const QString& name, DisplayObject* owner)
{
    const auto library = LibraryOf(m, owner);
    const movie::Movie& movie = *library;
    auto it = movie.exports().find(name);
    // An exact match on the linkage name is tried first. Failing that, the first export in the
    // map's order that matches with case ignored is used.
    if (it == movie.exports().end()) {
        for (auto e = movie.exports().begin(); e != movie.exports().end(); ++e)
            if (e->first.compare(name, Qt::CaseInsensitive) == 0) {
                it = e;
                break;
            }
    }
    if (it == movie.exports().end())
        return nullptr;
    const movie::Character* c = movie.character(it->second);
    // A name that is exported but is not a sound character gives null, just as an unknown name
    // does.
    return c && c->kind == movie::CharKind::Sound ? static_cast<const movie::SoundChar*>(c) : nullptr;
}

double DurationMs(const swf::SoundDefinition& d)
{
    const int rate = d.format.effectiveRate();
    // A 5512 rate is taken as 5512.5. For example, 11025 samples at 5512 give round(11025000 /
    // 5512.5) = 2000 ms, and 44100 samples at 22050 also give 2000 ms. A zero rate gives 0.
    const double r = rate == 5512 ? 5512.5 : double(rate);
    return r > 0 ? std::round(d.sampleCount * 1000.0 / r) : 0;
}

void AddTimeProperties(Machine& m, const std::shared_ptr<SoundObject>& s)
{
    // Runs once per object. Both properties are getters with no setter, and they read the object's
    // fields on every access.
    if (s->propertiesAdded)
        return;
    s->propertiesAdded = true;
    // position and duration appear on the object once it has a sound.
    m.addProperty(s, QStringLiteral("duration"), [](Machine&, const Value& self, std::vector<Value>&) {
        auto o = Self(self);
        return o && o->durationMs ? Value(*o->durationMs) : Value();
    }, nullptr);
    m.addProperty(s, QStringLiteral("position"), [](Machine&, const Value& self, std::vector<Value>&) {
        auto o = Self(self);
        return o && o->sound ? Value(std::floor(o->positionMs)) : Value();
    }, nullptr);
}

void Play(Machine& m, SoundState& st, const std::shared_ptr<SoundObject>& s, DisplayObject* owner, double offsetSeconds, int loops)
{
    player::SoundCommands* out = m.player().soundCommands();
    if (!out || !s->sound)
        return;
    // A streaming sound stops its previous instance before restarting. Event sounds can overlap,
    // but only the newest instance stays in `instance`.
    if (s->streaming && s->instance)
        out->stopScriptSound(s->instance);
    swf::SoundInfo info;
    if (offsetSeconds > 0) {
        info.hasInPoint = true;
        // The offset is turned into 44.1 kHz samples whatever the sound's own rate is. For
        // example, 1.5 s gives 66150. The value is capped at 4e9 so that it fits in 32 bits.
        info.inPoint = std::uint32_t(std::min(offsetSeconds * 44100.0, 4.0e9));
    }
    // A loop count of 0 or below plays once.
    info.loops = std::max(1, loops);
    const std::uint64_t instance = out->startScriptSound(s->sound, info, KeyOf(m, owner));
    // When the mixer refuses to start, the object keeps its earlier instance and position and is
    // not added to the active list.
    if (instance) {
        s->instance = instance;
        s->positionMs = 0;
        st.active.push_back(s);
    }
}

// After a stop, instances that went silent were stopped, not completed.
void ForgetStopped(Machine& m, SoundState& st)
{
    player::SoundCommands* out = m.player().soundCommands();
    for (auto& w : st.active)
        if (auto s = w.lock(); s && s->instance && (!out || !out->scriptSoundPlaying(s->instance, nullptr)))
            s->instance = 0;
}

// An MP3 file: its sample rate, channels and length from the frame headers.
bool ReadMp3(QByteArray bytes, swf::SoundDefinition& out)
{
    // An ID3v2 tag in front is not sound.
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        // The tag size is stored as four 7-bit groups, and the 10 header bytes are added on top.
        // Bytes 00 00 02 01 give (2<<7 | 1) + 10 = 267. A size past the end leaves no bytes to
        // scan.
        const qsizetype tag = 10 + ((p[6] & 0x7F) << 21 | (p[7] & 0x7F) << 14 | (p[8] & 0x7F) << 7 | (p[9] & 0x7F));
        bytes = bytes.mid(std::min(tag, bytes.size()));
    }
    static const int kBitrates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int kRates[3] = {44100, 48000, 32000};
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype at = 0;
    std::uint64_t samples = 0;
    int rate = 0;
    bool stereo = false;
    while (at + 4 <= n) {
        // A frame starts with 11 set sync bits. Until it finds one, the scan moves forward one
        // byte at a time.
        if (p[at] != 0xFF || (p[at + 1] & 0xE0) != 0xE0) {
            ++at;
            continue;
        }
        const int version = (p[at + 1] >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
        const int layer = (p[at + 1] >> 1) & 3;    // 1: layer III
        const int bitrateIndex = p[at + 2] >> 4, rateIndex = (p[at + 2] >> 2) & 3, padding = (p[at + 2] >> 1) & 1;
        // Headers with the reserved version, a layer other than III, a free or invalid bitrate, or
        // the reserved rate index are skipped byte by byte as false syncs.
        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
            ++at;
            continue;
        }
        const bool mpeg1 = version == 3;
        // Index 0, for example, gives 44100 for MPEG 1, 22050 for MPEG 2 and 11025 for MPEG 2.5.
        const int frameRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000;
        // For MPEG 1 at 128 kbps and 44100 Hz without padding, 144 * 128000 / 44100 gives 417
        // bytes by integer division.
        const int length = (mpeg1 ? 144 : 72) * bitrate / frameRate + padding;
        if (length < 4)
            break;
        // The rate and the stereo flag come from the first valid frame alone. Channel mode 3 means
        // mono.
        if (rate == 0) {
            rate = frameRate;
            stereo = (p[at + 3] >> 6) != 3;
        }
        // Each MPEG 1 layer III frame holds 1152 samples per channel, and MPEG 2 and 2.5 frames
        // hold 576.
        samples += mpeg1 ? 1152 : 576;
        at += length;
    }
    if (rate == 0)
        return false;
    out.format.codec = swf::SoundCodec::Mp3;
    out.format.rate = rate;
    out.format.is16Bit = true;
    out.format.stereo = stereo;
    out.sampleCount = std::uint32_t(std::min<std::uint64_t>(samples, 0xFFFFFFFFu));
    out.data = QByteArray(2, '\0') + bytes;  // no seek samples
    return true;
}

void FinishLoad(Machine& m, SoundState& st, const std::shared_ptr<SoundObject>& s)
{
    s->loading = false;
    bool ok = false;
    const QString folder = QFileInfo(m.player().movie().path()).absolutePath();
    // The URL resolves against the folder of the movie file, and a movie with no path fails
    // without touching the disk. Files over 256 MiB are not read.
    const LocalFile file = m.player().movie().path().isEmpty() ? LocalFile{{}, QStringLiteral("no folder")} : ResolveLocalFile(folder, s->loadUrl);
    QByteArray bytes;
    if (file.ok() && ReadLocalFile(file.path, bytes, 256ll << 20)) {
        auto c = std::make_shared<movie::SoundChar>(0);
        if (ReadMp3(bytes, c->sound)) {
            s->sound = c;
            s->durationMs = DurationMs(c->sound);
            s->positionMs = 0;
            // Both byte counts are set only on success. A failed load leaves them as they were, so
            // a first failure still answers undefined.
            s->bytesLoaded = s->bytesTotal = double(bytes.size());
            AddTimeProperties(m, s);
            ok = true;
        }
    }
    bool missing = false;
    DisplayObject* owner = Owner(m, *s, missing);
    // The queue is taken before any play or callback runs. A start() made from onLoad finds
    // loading already false and plays at once instead of queueing.
    std::vector<std::pair<double, int>> plays = std::move(s->queuedPlays);
    s->queuedPlays.clear();
    if (ok && !missing) {
        // A streaming sound plays as soon as it arrives.
        if (s->streaming && plays.empty())
            plays.emplace_back(0.0, 1);
        for (const auto& [offset, loops] : plays)
            Play(m, st, s, owner, offset, loops);
    }
    // onLoad runs whether the load succeeded or not, with true or false as its argument.
    m.runCallback(m.player().root(), [&] {
        m.callMethod(Value(ObjectPtr(s)), QStringLiteral("onLoad"), {Value(ok)});
    });
}

}  // namespace

void InstallSound(Machine& m)
{
    auto state = std::make_shared<SoundState>();
    ObjectPtr p = m.newObject();
    auto cls = m.defineClass(QStringLiteral("Sound"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        auto s = std::make_shared<SoundObject>();
        m.track(s);
        // Called through `new`, the object inherits the prototype of the `this` made for it.
        // Otherwise it takes the registered Sound prototype.
        s->proto = self.isObject() ? self.o->proto : Proto(m, QStringLiteral("Sound"));
        // Any argument, even undefined, makes the sound target a clip; only a call with no
        // argument gives a sound for the whole movie.
        if (!args.empty()) {
            s->hasTarget = true;
            s->target = args[0];
            // No usable target: the timeline that made the object.
            if (args[0].isUndefined() || (args[0].isString() && args[0].s.isEmpty()))
                if (DisplayObject* here = m.currentTarget())
                    s->target = Value(m.clipObject(*here));
        }
        return Value(ObjectPtr(s));
    }, p);
    (void)cls;

    m.method(p, QStringLiteral("attachSound"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        auto s = Self(self);
        bool missing = false;
        DisplayObject* owner = s ? Owner(m, *s, missing) : nullptr;
        if (!s || missing)
            return Value();
        const movie::SoundChar* c = Exported(m, m.toString(Arg(args, 0)), owner);
        if (!c)
            return Value();
        // The movie owns the definition; the handle shares its lifetime.
        s->sound = std::shared_ptr<const movie::SoundChar>(LibraryOf(m, owner), c);
        // Attaching a sound does not stop an instance that is already playing; it only switches
        // what later starts will play.
        s->streaming = false;
        s->durationMs = DurationMs(c->sound);
        s->positionMs = 0;
        AddTimeProperties(m, s);
        return Value();
    });
    m.method(p, QStringLiteral("start"), [state](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        const double offset = args.empty() ? 0 : m.toNumber(args[0]);
        const double loopsN = args.size() < 2 ? 1 : m.toNumber(args[1]);
        // Loops pass through a 16-bit unsigned wrap, so 70000 becomes 4464 and -1 becomes 65535.
        // NaN or infinity gives 0, which Play then raises to 1.
        const int loops = std::isfinite(loopsN) ? int(std::uint16_t(std::int64_t(loopsN))) : 0;
        // While a load is pending, each start is queued with its raw offset; FinishLoad later
        // passes that offset to Play as it is.
        if (s->loading) {
            s->queuedPlays.emplace_back(offset, loops);
            return Value();
        }
        Play(m, *state, s, owner, std::isfinite(offset) ? offset : 0, loops);
        return Value();
    });
    m.method(p, QStringLiteral("stop"), [state](Machine& m, const Value& self, std::vector<Value>& args) {
        auto s = Self(self);
        bool missing = false;
        DisplayObject* owner = s ? Owner(m, *s, missing) : nullptr;
        player::SoundCommands* out = m.player().soundCommands();
        if (!s || missing || !out)
            return Value();
        // A name stops every instance of that definition through stopSoundsOf. No name with a clip
        // owner stops that clip's sounds, and a whole-movie sound stops everything.
        if (!args.empty()) {
            if (const movie::SoundChar* c = Exported(m, m.toString(args[0]), owner))
                out->stopSoundsOf(*c);
        } else if (owner) {
            out->stopClipSounds(KeyOf(m, owner));
        } else {
            m.player().stopAllSounds();
        }
        ForgetStopped(m, *state);
        return Value();
    });
    m.method(p, QStringLiteral("setVolume"), [state](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        // With no argument the volume becomes 0, and NaN becomes -2147483648.
        TransformOf(*state, owner).volume = ClampToInt(args.empty() ? 0 : m.toNumber(args[0]));
        Apply(m, *state, owner);
        return Value();
    });
    m.method(p, QStringLiteral("getVolume"), [state](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        return Value(double(TransformOf(*state, owner).volume));
    });
    m.method(p, QStringLiteral("setPan"), [state](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        const std::int32_t pan = ClampToInt(args.empty() ? 0 : m.toNumber(args[0]));
        IntTransform& t = TransformOf(*state, owner);
        // A pan of 30 gives ll 70 and rr 100, and a pan of -30 gives ll 100 and rr 70. Both cross
        // terms are reset to 0 either way.
        if (pan >= 0) {
            t.ll = Wrap(std::int64_t(100) - pan);
            t.rr = 100;
        } else {
            t.ll = 100;
            t.rr = Wrap(std::int64_t(100) + pan);
        }
        t.lr = t.rl = 0;
        Apply(m, *state, owner);
        return Value();
    });
    m.method(p, QStringLiteral("getPan"), [state](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        const IntTransform& t = TransformOf(*state, owner);
        const auto abs32 = [](std::int32_t v) { return Wrap(v < 0 ? -std::int64_t(v) : std::int64_t(v)); };
        // When ll is not 100, the pan is 100 - |ll|, so ll 70 gives 30. Otherwise it is |rr| -
        // 100, so rr 70 gives -30. Values set through setTransform can give pans that setPan never
        // produces.
        const std::int32_t pan = t.ll != 100 ? Wrap(std::int64_t(100) - abs32(t.ll)) : Wrap(std::int64_t(abs32(t.rr)) - 100);
        return Value(double(pan));
    });
    m.method(p, QStringLiteral("setTransform"), [state](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        const Value arg = Arg(args, 0);
        if (!arg.isObject())
            return Value();
        IntTransform& t = TransformOf(*state, owner);
        // Only the object's own fields count, not inherited ones.
        const auto field = [&](const char* name, std::int32_t& into) {
            if (arg.o->own(m.key(QString::fromLatin1(name))))
                into = m.toInt32(m.get(arg, QString::fromLatin1(name)));
        };
        field("ll", t.ll);
        field("rl", t.rl);
        field("lr", t.lr);
        field("rr", t.rr);
        Apply(m, *state, owner);
        return Value();
    });
    m.method(p, QStringLiteral("getTransform"), [state](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* owner = nullptr;
        auto s = Resolve(m, self, owner);
        if (!s)
            return Value();
        const IntTransform& t = TransformOf(*state, owner);
        // A fresh object is made on every call. Editing it changes nothing until it is passed back
        // to setTransform.
        ObjectPtr o = m.newObject();
        m.set(Value(o), QStringLiteral("ll"), Value(double(t.ll)));
        m.set(Value(o), QStringLiteral("lr"), Value(double(t.lr)));
        m.set(Value(o), QStringLiteral("rl"), Value(double(t.rl)));
        m.set(Value(o), QStringLiteral("rr"), Value(double(t.rr)));
        return Value(o);
    });
    m.method(p, QStringLiteral("getDuration"), [](Machine&, const Value& self, std::vector<Value>&) {
        auto s = Self(self);
        return s && s->durationMs ? Value(*s->durationMs) : Value();
    });
    // Accepts anything and changes nothing; the duration comes only from the sound definition.
    m.method(p, QStringLiteral("setDuration"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); });
    m.method(p, QStringLiteral("getPosition"), [](Machine&, const Value& self, std::vector<Value>&) {
        auto s = Self(self);
        return s && s->sound ? Value(std::floor(s->positionMs)) : Value();
    });
    m.method(p, QStringLiteral("setPosition"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); });
    m.method(p, QStringLiteral("getBytesLoaded"), [](Machine&, const Value& self, std::vector<Value>&) {
        auto s = Self(self);
        return s && s->bytesTotal >= 0 ? Value(s->bytesLoaded) : Value();
    });
    m.method(p, QStringLiteral("getBytesTotal"), [](Machine&, const Value& self, std::vector<Value>&) {
        auto s = Self(self);
        return s && s->bytesTotal >= 0 ? Value(s->bytesTotal) : Value();
    });
    m.method(p, QStringLiteral("loadSound"), [state](Machine& m, const Value& self, std::vector<Value>& args) {
        auto s = Self(self);
        if (!s || args.empty())
            return Value();
        player::SoundCommands* out = m.player().soundCommands();
        const bool streaming = m.toBool(Arg(args, 1));
        // Only a streaming load stops the current instance. A non-streaming load leaves it playing
        // until it ends.
        if (streaming && s->instance && out)
            out->stopScriptSound(s->instance);
        s->streaming = streaming;
        s->loading = true;
        s->queuedPlays.clear();
        s->loadUrl = m.toString(args[0]);
        // Like every load, it arrives on a later frame.
        s->loadDueFrame = m.player().framesAdvanced() + 1;
        // Calling this twice adds the object twice; the frame hook later collapses the duplicates.
        state->active.push_back(s);
        return Value();
    });

    // stopAllSounds() as a function, like the action.
    m.method(m.global, QStringLiteral("stopAllSounds"), [state](Machine& m, const Value&, std::vector<Value>&) {
        m.player().stopAllSounds();
        ForgetStopped(m, *state);
        return Value();
    });

    // Each frame: positions move on, ended sounds say so, loads arrive.
    m.frameHooks.push_back([state, &m] {
        player::SoundCommands* out = m.player().soundCommands();
        std::vector<std::shared_ptr<SoundObject>> completed, loaded;
        std::vector<std::weak_ptr<SoundObject>> keep;
        for (auto& w : state->active) {
            auto s = w.lock();
            if (!s)
                continue;
            // A loading object stays on the list even once it is due. FinishLoad either starts an
            // instance that later passes keep or drop, or leaves the entry with no instance to be
            // dropped on the next pass.
            if (s->loading) {
                if (m.player().framesAdvanced() >= s->loadDueFrame)
                    loaded.push_back(s);
                keep.push_back(w);
                continue;
            }
            // Entries with no instance, such as stopped ones or ones that never started, are
            // dropped without a callback.
            if (!s->instance)
                continue;
            double at = 0;
            if (out && out->scriptSoundPlaying(s->instance, &at)) {
                s->positionMs = at;
                keep.push_back(w);
            } else {
                // Played to its end, or stopped by a timeline or a script: only the first
                // completes.
                const bool finished = out && out->scriptSoundFinished(s->instance);
                s->instance = 0;
                if (finished) {
                    if (s->durationMs)
                        s->positionMs = *s->durationMs;
                    completed.push_back(s);
                }
            }
        }
        // Duplicates (started twice) collapse to one entry per object.
        std::sort(keep.begin(), keep.end(), [](const auto& a, const auto& b) { return a.owner_before(b); });
        keep.erase(std::unique(keep.begin(), keep.end(), [](const auto& a, const auto& b) { return !a.owner_before(b) && !b.owner_before(a); }),
                   keep.end());
        state->active = std::move(keep);
        for (auto& s : loaded)
            if (s->loading)
                FinishLoad(m, *state, s);
        for (auto& s : completed)
            m.runCallback(m.player().root(), [&] { m.callMethod(Value(ObjectPtr(s)), QStringLiteral("onSoundComplete"), {}); });
    });
    // Reports whether any tracked sound is still loading or still has an instance.
    m.pendingHooks.push_back([state] {
        for (auto& w : state->active)
            if (auto s = w.lock(); s && (s->loading || s->instance))
                return true;
        return false;
    });
}

}  // namespace flash::avm1::Builtins
