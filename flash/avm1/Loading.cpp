// Loading at run time, from files beside the movie only: loadMovie and its kin, MovieClipLoader,
// getURL into a clip or level, loadVariables and LoadVars. Every load arrives on a later frame,
// as it does in the Flash player.
#include "flash/avm1/Builtins.h"
#include "flash/avm1/LocalFiles.h"

#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <map>

namespace flash::avm1::Builtins {

namespace {

using player::DisplayObject;

// Files larger than 256 MiB (256 shifted left by 20 bits) are treated as unreadable, so the load
// fails like a missing file.
constexpr qint64 kMaxLoadBytes = qint64(256) << 20;
// Each level holds a whole movie: a script loading into level after level stops here.
constexpr std::size_t kMaxLevels = 1000;

// The kinds of queued request: a movie or picture into a clip or level, an unload, variables into
// a clip's timeline, or a LoadVars fetch answered through its onData.
enum class What { Movie, Unload, Variables, LoadVars };

// One load waiting for its frame. Queue fills dueFrame, and the frame hook hands the request to
// Perform once that frame comes; a level of 0 or more takes precedence over clip in Perform.
struct Request {
    What what = What::Movie;
    std::weak_ptr<DisplayObject> clip;  // Movie, Unload, Variables
    int level = -1;                     // or the level they go to, which may not exist yet
    ObjectPtr listener;                 // the MovieClipLoader or LoadVars that asked, if any
    QString url;
    // Due once framesAdvanced reaches one more than it was when the request was queued.
    int dueFrame = 0;
};

// What LoadedClipInfo reports for a clip whose content came from a load: byte count, file URL and
// SWF version, or -1 for a picture. While a movie load is still queued, StartLoad stores an entry
// with zero bytes.
struct ClipLoad {
    std::weak_ptr<DisplayObject> clip;
    double bytes = 0;
    QString url;
    int swfVersion = -1;
};

// Shared by every closure InstallLoading makes and by the frame hook. Entries in loaded are keyed
// by raw address and checked through their weak pointer before use, since a clip may go away while
// its entry remains.
struct LoadState {
    std::vector<Request> pending;
    std::vector<std::pair<ObjectPtr, std::weak_ptr<DisplayObject>>> inits;  // onLoadInit on the next frame
    std::map<const DisplayObject*, ClipLoad> loaded;
};

QString MovieFolder(Machine& m)
{
    // An empty result, when the movie has no path, makes ResolveLocalFile refuse every load.
    const QString& path = m.player().movie().path();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// A clip named by a value: a clip, a path, or a level number ("_levelN" or N).
DisplayObject* TargetClip(Machine& m, const Value& v)
{
    // A clip value wins first; a finite number in [0, 1e6) names a level, so 2.7 gives level 2,
    // and any other number gives no clip.
    if (DisplayObject* d = m.clipOf(v))
        return d;
    if (v.isNumber())
        return std::isfinite(v.n) && v.n >= 0 && v.n < 1e6 ? m.player().level(int(v.n)) : nullptr;
    const QString s = m.toString(v);
    // An empty string targets the clip whose code is running, which is null outside a script.
    if (s.isEmpty())
        return m.currentTarget();
    return m.resolvePath(s, m.currentTarget());
}

// The level a load names: a number, or "_levelN" as the whole target; -1 for a clip.
int TargetLevel(Machine& m, const Value& v)
{
    // Numbers use the same range as TargetClip, so loadMovieNum(url, 5) yields level 5 even when
    // no level 5 exists yet.
    if (v.isNumber())
        return std::isfinite(v.n) && v.n >= 0 && v.n < 1e6 ? int(v.n) : -1;
    if (!v.isString())
        return -1;
    // Only "_level" followed by a whole integer counts: "_level2.child" fails toInt and gives -1,
    // so such a path is handled as a clip.
    const QString s = m.toString(v).trimmed();
    if (s.size() < 7 || !s.startsWith(QLatin1String("_level"), Qt::CaseInsensitive))
        return -1;
    bool ok = false;
    const int n = s.mid(6).toInt(&ok);
    return ok && n >= 0 && n < 1000000 ? n : -1;
}

// Sends event to every listener through the loader's own broadcastMessage, with the event name put
// first among the arguments; a script exception from a listener is swallowed so the rest of the
// load still happens.
void Broadcast(Machine& m, const ObjectPtr& loader, const QString& event, std::vector<Value> args)
{
    args.insert(args.begin(), Value(event));
    try {
        m.callMethod(Value(loader), QStringLiteral("broadcastMessage"), std::move(args));
    } catch (const ScriptThrow&) {
    }
}

// undefined for a missing clip, which listeners then receive as the target.
Value ClipValue(Machine& m, DisplayObject* d) { return d ? Value(m.clipObject(*d)) : Value(); }

void ClearScriptProperties(Machine& m, DisplayObject& d)
{
    // The clip starts over as a new movie: what scripts hung on it is gone.
    if (d.script)
        if (auto o = std::dynamic_pointer_cast<Object>(d.script))
            o->props.clear();
    (void)m;
}

// "a=1&b=two" into name and value pairs.
std::vector<std::pair<QString, QString>> ParseVariables(const QByteArray& data)
{
    std::vector<std::pair<QString, QString>> out;
    QString text = QString::fromUtf8(data);
    for (const QString& part : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Each part splits at its first '=', so "a=b=c" gives a with "b=c", and a part without '='
        // gets an empty value.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? part : part.left(eq);
        QString value = eq < 0 ? QString() : part.mid(eq + 1);
        // '+' becomes a space before percent decoding, so "two+x%2B" decodes to "two x+"; only
        // names are trimmed.
        name.replace(QLatin1Char('+'), QLatin1Char(' '));
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        out.emplace_back(QUrl::fromPercentEncoding(name.toUtf8()).trimmed(), QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

void Perform(Machine& m, LoadState& st, Request& r)
{
    // Levels are looked up now, not when queued, so a level made or removed in between is seen; a
    // clip marked removed counts as missing.
    std::shared_ptr<DisplayObject> clip = r.clip.lock();
    if (r.level >= 0) {
        DisplayObject* l = m.player().level(r.level);
        clip = l ? l->shared_from_this() : nullptr;
    }
    if (clip && clip->removed)
        clip.reset();
    // What listeners receive as target: the level number while that level does not exist,
    // otherwise the clip value, taken before the load creates or replaces anything.
    const Value target = r.level >= 0 && !clip ? Value(double(r.level)) : ClipValue(m, clip.get());
    // Unloading a level removes the whole level; unloading a clip empties its content but keeps
    // the clip. Either way its load record goes.
    if (r.what == What::Unload) {
        if (clip && r.level >= 0) {
            st.loaded.erase(clip.get());
            m.player().removeLevel(r.level);
        } else if (clip) {
            m.player().unloadContent(*clip);
            st.loaded.erase(clip.get());
        }
        return;
    }
    QByteArray bytes;
    // Every kind except Unload reads the file now; refusal and read failure are logged alike and
    // then handled by kind below.
    const LocalFile file = ResolveLocalFile(MovieFolder(m), r.url);
    const bool read = file.ok() && ReadLocalFile(file.path, bytes, kMaxLoadBytes);
    if (!read)
        qInfo("Flash movie load refused or failed: %s", qPrintable(file.ok() ? QStringLiteral("unreadable: ") + r.url : file.error));

    // LoadVars always answers through onData, with the text on success or undefined on failure,
    // after the byte count is stored under the hidden name getBytesLoaded reads. Without a
    // listener nobody is told.
    if (r.what == What::LoadVars) {
        if (!r.listener)
            return;
        m.runCallback(m.player().root(), [&] {
            try {
                if (read) {
                    m.set(Value(r.listener), QStringLiteral("\x01bytes"), Value(double(bytes.size())));
                    m.callMethod(Value(r.listener), QStringLiteral("onData"), {Value(QString::fromUtf8(bytes))});
                } else {
                    m.callMethod(Value(r.listener), QStringLiteral("onData"), {Value()});
                }
            } catch (const ScriptThrow&) {
            }
        });
        return;
    }
    if (r.what == What::Variables) {
        // Variables need a read file and a live clip; each non-empty name becomes a string
        // property of the clip's script object, overwriting one of the same name, before a data
        // event is queued.
        if (!read || !clip)
            return;
        ObjectPtr o = m.clipObject(*clip);
        for (const auto& [name, value] : ParseVariables(bytes))
            if (!name.isEmpty())
                m.set(Value(o), name, Value(value));
        if (clip->script)
            m.player().queueEvent(*clip, swf::EvData);
        return;
    }

    // A movie or a picture into a clip.
    const auto fail = [&](const char* code) {
        // Failures reach only a MovieClipLoader, as onLoadError with the code and 0; plain
        // loadMovie calls fail silently.
        if (r.listener)
            m.runCallback(m.player().root(), [&] {
                Broadcast(m, r.listener, QStringLiteral("onLoadError"), {target, Value(QString::fromLatin1(code)), Value(0.0)});
            });
    };
    // A vanished clip that is not a level target ends the request with no event at all.
    if (!clip && r.level < 0)
        return;
    if (!read) {
        fail("URLNotFound");
        return;
    }
    std::shared_ptr<const movie::Movie> movie;
    QImage picture;
    // Only data of at least 8 bytes with a SWF signature is parsed as a movie; anything else is
    // tried as an image, and both failing is reported as LoadNeverCompleted.
    if (bytes.size() >= 8 && (bytes.startsWith("FWS") || bytes.startsWith("CWS") || bytes.startsWith("ZWS")))
        movie = movie::Movie::Load(bytes, nullptr, file.path);
    else
        picture = QImage::fromData(bytes);  // JPEG, PNG, GIF (its first frame)
    // A new level is also refused once more than kMaxLevels levels exist.
    if ((!movie && picture.isNull()) || (!clip && m.player().levels().size() > kMaxLevels)) {
        fail("LoadNeverCompleted");
        return;
    }
    // A level target gets its level only after the file has proved loadable, so a failed
    // loadMovieNum leaves the level list untouched.
    if (r.level >= 0) {
        // The level comes to be now; a movie loaded into _level0 takes the place of all levels.
        if (r.level == 0)
            for (DisplayObject* l : m.player().levels())
                if (l != &m.player().root()) {
                    // Each replaced level's record is dropped before the level is removed, so no
                    // entry stays keyed by its address.
                    st.loaded.erase(l);
                    m.player().removeLevel(m.player().levelNumber(*l));
                }
        clip = m.player().makeLevel(r.level).shared_from_this();
    }
    const double size = double(bytes.size());
    // The whole file is already read, so onLoadStart and a single onLoadProgress with loaded and
    // total both at the full size come before the content goes in.
    if (r.listener)
        m.runCallback(m.player().root(), [&] {
            Broadcast(m, r.listener, QStringLiteral("onLoadStart"), {target});
            Broadcast(m, r.listener, QStringLiteral("onLoadProgress"), {target, Value(size), Value(size)});
        });
    ClearScriptProperties(m, *clip);
    if (movie)
        m.player().loadMovieInto(*clip, movie);
    else
        m.player().loadImageInto(*clip, picture);
    // Replaces the zero-byte entry StartLoad stored; getBytesLoaded, _url and getSWFVersion read
    // this.
    st.loaded[clip.get()] = ClipLoad{clip, size, QUrl::fromLocalFile(file.path).toString(), movie ? movie->version() : -1};
    if (r.listener) {
        m.runCallback(m.player().root(), [&] {
            Broadcast(m, r.listener, QStringLiteral("onLoadComplete"), {target, Value(0.0)});
        });
        // onLoadInit waits for the frame hook of a later frame, after the new content has had a
        // frame to run.
        st.inits.emplace_back(r.listener, clip);
    }
}

void Queue(Machine& m, LoadState& st, Request r)
{
    // Schedules the request for the next frame and drops an older pending request for the same
    // target: level requests match by level number only, clip requests by the live clip.
    r.dueFrame = m.player().framesAdvanced() + 1;
    // A newer load into the same clip or level replaces one still waiting.
    const auto same = [&](const Request& o) {
        if (r.level >= 0 || o.level >= 0)
            return o.level == r.level;
        auto c = r.clip.lock();
        return c && o.clip.lock() == c;
    };
    std::erase_if(st.pending, [&](const Request& o) {
        // LoadVars and variable loads are never dropped, and a variable load drops nothing, so two
        // loadMovie calls on one clip in a frame leave only the second while a loadVariables
        // beside them stays.
        return o.what != What::LoadVars && o.what != What::Variables && r.what != What::Variables && same(o);
    });
    st.pending.push_back(std::move(r));
}

bool StartLoad(Machine& m, LoadState& st, const QString& url, const Value& targetV, What what, const ObjectPtr& listener)
{
    // Turns a script's target into a queued request and reports whether one was queued. A level
    // clip given by value is stored as its level number, so Perform looks the level up again.
    int level = TargetLevel(m, targetV);
    DisplayObject* d = level >= 0 ? m.player().level(level) : TargetClip(m, targetV);
    if (d && level < 0)
        level = m.player().levelNumber(*d);  // a level named by its clip is still a level
    // Only a movie may go to a level that does not exist yet; unloadMovieNum(7) without a level 7
    // returns false and queues nothing.
    if (!d && (level < 0 || what != What::Movie))
        return false;
    Request r;
    r.what = what;
    r.level = level;
    if (d)
        r.clip = d->weak_from_this();
    r.listener = listener;
    r.url = url;
    Queue(m, st, std::move(r));
    if (what == What::Movie && d) {
        // While the file is on its way the clip counts no bytes, so preloaders wait for it.
        ClipLoad waiting{d->weak_from_this(), 0, ClipUrl(m, *d), m.player().movie().version()};
        st.loaded[d] = std::move(waiting);
    }
    return true;
}

}  // namespace

namespace {

// Kept on the global object, out of sight, so that MovieClip properties can find it.
class LoadStateHolder : public Object {
public:
    LoadStateHolder() : Object(Kind::Other) {}
    std::shared_ptr<LoadState> state;
};

// Stored DontEnum and DontDelete by InstallLoading, so scripts can neither list nor delete it.
const QString kStateKey = QStringLiteral("\x01loads");

}  // namespace

bool LoadedClipInfo(Machine& m, const player::DisplayObject& d, double& bytes, QString& url, int& swfVersion)
{
    // Fills the outputs only when the clip has a record whose clip is still alive; otherwise
    // false, with the outputs untouched, including before InstallLoading has run.
    const Value holder = m.get(Value(m.global), kStateKey);
    auto h = holder.isObject() ? std::dynamic_pointer_cast<LoadStateHolder>(holder.o) : nullptr;
    if (!h || !h->state)
        return false;
    auto c = h->state->loaded.find(&d);
    if (c == h->state->loaded.end() || c->second.clip.expired())
        return false;
    bytes = c->second.bytes;
    url = c->second.url;
    swfVersion = c->second.swfVersion;
    return true;
}

QString ClipUrl(Machine& m, const player::DisplayObject& d)
{
    // The URL of the nearest loaded clip up the parent chain, so a child of loaded content reports
    // its file; otherwise the main movie's file URL, or a fixed file URL when the movie has no
    // path.
    for (const DisplayObject* p = &d; p; p = p->parentObject()) {
        double bytes = 0;
        QString url;
        int version = 0;
        if (LoadedClipInfo(m, *p, bytes, url, version))
            return url;
    }
    const QString& path = m.player().movie().path();
    return path.isEmpty() ? QStringLiteral("file:///movie.swf") : QUrl::fromLocalFile(path).toString();
}

void InstallLoading(Machine& m)
{
    // Every closure below holds st by shared pointer, so the state lives as long as any of them or
    // the holder.
    auto st = std::make_shared<LoadState>();
    auto holder = std::make_shared<LoadStateHolder>();
    holder->state = st;
    // Tracked so the machine's destructor clears it along with every other object.
    m.track(holder);
    m.constant(m.global, kStateKey, Value(ObjectPtr(holder)), DontEnum | DontDelete);
    ObjectPtr g = m.global;

    // Global functions and the action forms (GetURL2 with its flags lands in the same place).
    m.method(g, QStringLiteral("loadMovie"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        StartLoad(m, *st, m.toString(Arg(args, 0)), Arg(args, 1), What::Movie, nullptr);
        return Value();
    });
    m.method(g, QStringLiteral("loadMovieNum"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        // The Num forms make the level argument a number first, so "3" reaches TargetLevel's
        // number branch as level 3.
        StartLoad(m, *st, m.toString(Arg(args, 0)), Value(m.toNumber(Arg(args, 1))), What::Movie, nullptr);
        return Value();
    });
    m.method(g, QStringLiteral("unloadMovie"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        StartLoad(m, *st, QString(), Arg(args, 0), What::Unload, nullptr);
        return Value();
    });
    m.method(g, QStringLiteral("unloadMovieNum"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        StartLoad(m, *st, QString(), Value(m.toNumber(Arg(args, 0))), What::Unload, nullptr);
        return Value();
    });
    m.method(g, QStringLiteral("loadVariables"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        StartLoad(m, *st, m.toString(Arg(args, 0)), Arg(args, 1), What::Variables, nullptr);
        return Value();
    });
    m.method(g, QStringLiteral("loadVariablesNum"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        StartLoad(m, *st, m.toString(Arg(args, 0)), Value(m.toNumber(Arg(args, 1))), What::Variables, nullptr);
        return Value();
    });

    // getURL and the GetURL actions: a load when the window names a level, or with the
    // action's flags a clip (64) and variables (128); pages for a browser open nothing here.
    m.method(g, QStringLiteral("\x01getURL"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        const QString url = m.toString(Arg(args, 0));
        const Value window = Arg(args, 1);
        const int flags = m.toInt32(Arg(args, 2));
        const QString name = m.toString(window);
        const bool level = name.startsWith(QLatin1String("_level"), Qt::CaseInsensitive);
        // Without the clip flag only a "_level" window loads; getURL("a.swf", "_blank") does
        // nothing.
        if (!(flags & 64) && !level)
            return Value();
        // The variables flag wins; otherwise an empty URL unloads the target and any other URL
        // loads a movie.
        const What what = (flags & 128) ? What::Variables : url.isEmpty() ? What::Unload : What::Movie;
        StartLoad(m, *st, url, window, what, nullptr);
        return Value();
    });

    // The same on MovieClip.
    const ObjectPtr cp = m.clipProto;
    m.method(cp, QStringLiteral("loadMovie"), [st](Machine& m, const Value& self, std::vector<Value>& args) {
        StartLoad(m, *st, m.toString(Arg(args, 0)), self, What::Movie, nullptr);
        return Value();
    });
    m.method(cp, QStringLiteral("unloadMovie"), [st](Machine& m, const Value& self, std::vector<Value>&) {
        StartLoad(m, *st, QString(), self, What::Unload, nullptr);
        return Value();
    });
    m.method(cp, QStringLiteral("loadVariables"), [st](Machine& m, const Value& self, std::vector<Value>& args) {
        StartLoad(m, *st, m.toString(Arg(args, 0)), self, What::Variables, nullptr);
        return Value();
    });
    m.method(cp, QStringLiteral("getURL"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        const QString url = m.toString(Arg(args, 0));
        const QString window = m.toString(Arg(args, 1));
        // The text after the ten-character "FSCommand:" prefix is the command.
        if (url.startsWith(QLatin1String("FSCommand:"), Qt::CaseInsensitive))
            m.fscommand(url.mid(10), window);
        else if (window.startsWith(QLatin1String("_level"), Qt::CaseInsensitive))
            StartLoad(m, *st, url, Value(window), What::Movie, nullptr);
        return Value();
    });
    // Clips with a load record report its byte count, which is 0 while a movie is still queued;
    // other clips report the main movie's declared length.
    const auto bytesOf = [](Machine& m, const Value& self, bool total) {
        DisplayObject* d = m.clipOf(self);
        if (!d)
            return Value();
        double bytes = 0;
        QString url;
        int version = 0;
        if (LoadedClipInfo(m, *d, bytes, url, version))
            return Value(bytes);
        (void)total;
        return Value(double(m.player().movie().header().declaredLength));
    };
    m.method(cp, QStringLiteral("getBytesLoaded"), [bytesOf](Machine& m, const Value& self, std::vector<Value>&) { return bytesOf(m, self, false); });
    m.method(cp, QStringLiteral("getBytesTotal"), [bytesOf](Machine& m, const Value& self, std::vector<Value>&) { return bytesOf(m, self, true); });
    // The earlier getSWFVersion is kept for clips without a record, so it must already be
    // installed when this runs.
    const Value oldVersion = m.get(Value(cp), QStringLiteral("getSWFVersion"));
    m.method(cp, QStringLiteral("getSWFVersion"), [oldVersion](Machine& m, const Value& self, std::vector<Value>& args) {
        if (DisplayObject* d = m.clipOf(self)) {
            double bytes = 0;
            QString url;
            int version = 0;
            if (LoadedClipInfo(m, *d, bytes, url, version))
                return Value(double(version));
        }
        return m.call(oldVersion, self, args);
    });

    // MovieClipLoader: its own first listener.
    ObjectPtr mclProto = m.newObject();
    m.defineClass(QStringLiteral("MovieClipLoader"), [](Machine& m, const Value& self, std::vector<Value>&) {
        if (!self.isObject())
            return Value();
        // AsBroadcaster must already be on the global object for the loader to get its listener
        // methods.
        m.callMethod(m.get(Value(m.global), QStringLiteral("AsBroadcaster")), QStringLiteral("initialize"), {self});
        m.callMethod(self, QStringLiteral("addListener"), {self});
        return Value();
    }, mclProto);
    m.method(mclProto, QStringLiteral("loadClip"), [st](Machine& m, const Value& self, std::vector<Value>& args) {
        // Needs both the URL and the target; returns whether a request was queued.
        if (!self.isObject() || args.size() < 2)
            return Value(false);
        return Value(StartLoad(m, *st, m.toString(args[0]), args[1], What::Movie, self.o));
    });
    m.method(mclProto, QStringLiteral("unloadClip"), [st](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(StartLoad(m, *st, QString(), Arg(args, 0), What::Unload, nullptr));
    });
    m.method(mclProto, QStringLiteral("getProgress"), [](Machine& m, const Value&, std::vector<Value>& args) {
        DisplayObject* d = TargetClip(m, Arg(args, 0));
        ObjectPtr o = m.newObject();
        double bytes = 0;
        QString url;
        int version = 0;
        // An unknown target or a clip without a record reports 0 in both fields.
        if (d && !LoadedClipInfo(m, *d, bytes, url, version))
            bytes = 0;
        m.set(Value(o), QStringLiteral("bytesLoaded"), Value(bytes));
        m.set(Value(o), QStringLiteral("bytesTotal"), Value(bytes));
        return Value(o);
    });

    // LoadVars: name and value pairs from a file.
    ObjectPtr lvProto = m.newObject();
    // LoadVars objects are plain objects of this prototype; the constructor adds nothing.
    m.defineClass(QStringLiteral("LoadVars"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); }, lvProto);
    m.method(lvProto, QStringLiteral("load"), [st](Machine& m, const Value& self, std::vector<Value>& args) {
        if (!self.isObject() || args.empty())
            return Value(false);
        Request r;
        r.what = What::LoadVars;
        r.listener = self.o;
        r.url = m.toString(args[0]);
        // loaded turns false at once and true in onData when the file arrives.
        m.set(self, QStringLiteral("loaded"), Value(false));
        Queue(m, *st, std::move(r));
        return Value(true);
    });
    // Sending goes to a server, which is never reached here: the answer is a failed load.
    auto sendAndLoad = [st](Machine& m, const Value&, std::vector<Value>& args) {
        const Value into = Arg(args, 1);
        if (into.isObject()) {
            Request r;
            r.what = What::LoadVars;
            r.listener = into.o;
            // ResolveLocalFile refuses this address, so the target object gets onData with
            // undefined on the next frame.
            r.url = QStringLiteral("http:");
            Queue(m, *st, std::move(r));
        }
        return Value(true);
    };
    m.method(lvProto, QStringLiteral("sendAndLoad"), sendAndLoad);
    m.method(lvProto, QStringLiteral("send"), [](Machine&, const Value&, std::vector<Value>&) { return Value(false); });
    m.method(lvProto, QStringLiteral("onData"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const Value src = Arg(args, 0);
        // undefined means a failed load and is followed by onLoad(false); otherwise the text is
        // decoded into the object first, then onLoad(true). A script replacing onData takes over
        // this whole step.
        if (src.isUndefined()) {
            m.callMethod(self, QStringLiteral("onLoad"), {Value(false)});
            return Value();
        }
        m.set(self, QStringLiteral("loaded"), Value(true));
        m.callMethod(self, QStringLiteral("decode"), {src});
        m.callMethod(self, QStringLiteral("onLoad"), {Value(true)});
        return Value();
    });
    m.method(lvProto, QStringLiteral("decode"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        // Decoded fields are always strings, overwriting existing properties of the same name.
        for (const auto& [name, value] : ParseVariables(m.toString(Arg(args, 0)).toUtf8()))
            if (!name.isEmpty())
                m.set(self, name, Value(value));
        return Value();
    });
    m.method(lvProto, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        QStringList parts;
        // Hidden, DontEnum and function-valued properties are skipped; a name "a b" with value
        // "1&2" becomes "a%20b=1%262".
        if (self.isObject())
            for (auto it = self.o->props.begin(); it != self.o->props.end(); ++it) {
                if (it->flags & DontEnum || it->name.startsWith(QLatin1Char('\x01')))
                    continue;
                const Value v = it->value;
                if (v.isObject() && v.o->kind == Kind::Function)
                    continue;
                parts << QString::fromUtf8(QUrl::toPercentEncoding(it->name)) + QLatin1Char('=') +
                             QString::fromUtf8(QUrl::toPercentEncoding(m.toString(v)));
            }
        return Value(parts.join(QLatin1Char('&')));
    });
    m.method(lvProto, QStringLiteral("getBytesLoaded"), [](Machine& m, const Value& self, std::vector<Value>&) {
        return m.get(self, QStringLiteral("\x01bytes"));
    });
    m.method(lvProto, QStringLiteral("getBytesTotal"), [](Machine& m, const Value& self, std::vector<Value>&) {
        return m.get(self, QStringLiteral("\x01bytes"));
    });
    m.method(lvProto, QStringLiteral("addRequestHeader"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); });

    // Runs each frame from beginFrame: onLoadInit for loads finished on an earlier frame, then
    // every request whose frame has come. Inits are moved out first, so loads completed in this
    // pass wait for the next frame.
    m.frameHooks.push_back([st, &m] {
        const int now = m.player().framesAdvanced();
        // onLoadInit: the loaded content has run its first frame.
        auto inits = std::move(st->inits);
        st->inits.clear();
        for (auto& entry : inits) {
            const auto& loader = entry.first;
            auto clip = entry.second.lock();
            if (!clip || clip->removed)
                continue;
            m.runCallback(m.player().root(), [&] { Broadcast(m, loader, QStringLiteral("onLoadInit"), {ClipValue(m, clip.get())}); });
        }
        std::vector<Request> due;
        // Due requests leave pending before any runs, since Perform's callbacks may queue new
        // ones.
        for (auto it = st->pending.begin(); it != st->pending.end();) {
            if (it->dueFrame <= now) {
                due.push_back(std::move(*it));
                it = st->pending.erase(it);
            } else {
                ++it;
            }
        }
        for (Request& r : due)
            Perform(m, *st, r);
    });
    // Keeps the movie counted as busy while any load or onLoadInit is still outstanding.
    m.pendingHooks.push_back([st] { return !st->pending.empty() || !st->inits.empty(); });
}

}  // namespace flash::avm1::Builtins
