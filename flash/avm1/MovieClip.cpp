// MovieClip (and Button) as scripts see them: display properties, timeline control, script-made
// clips, the drawing methods.
#include "flash/avm1/Builtins.h"
#include "flash/player/EditText.h"

#include <QPainterPathStroker>
#include <cmath>

namespace flash::avm1 {

using player::DisplayObject;
using namespace Builtins;

namespace {

// The order of these values must match kNames, because IndexOf returns a position in kNames and
// getProperty and setProperty switch on that same number, running 0 (_x) to 21 (_ymouse).
enum Prop { X, Y, XScale, YScale, CurrentFrame, TotalFrames, Alpha, Visible, Width, Height, Rotation, Target, FramesLoaded, Name,
            DropTarget, Url, HighQuality, FocusRect, SoundBufTime, Quality, XMouse, YMouse };

// Each entry's position equals its Prop value, and all entries are lower case because IndexOf
// lowercases the name before matching.
const char* const kNames[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
                              "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
                              "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};

// Quick test before any hash lookup: only names starting with an underscore can be display
// properties, _parent, root names or _global. An empty name is never one.
bool IsDisplayName(const QString& n) { return !n.isEmpty() && n[0] == QLatin1Char('_'); }

// Matching ignores case, so "_X" and "_x" both give 0. An unknown name such as "_foo" gives -1.
int IndexOf(const QString& name)
{
    // The table is built once, on the first call, and the loop bound 22 is the number of entries
    // in kNames.
    static const QHash<QString, int> map = [] {
        QHash<QString, int> m;
        for (int i = 0; i < 22; ++i)
            m.insert(QString::fromLatin1(kNames[i]), i);
        return m;
    }();
    return map.value(name.toLower(), -1);
}

// Splits the 2x2 part of the matrix into xScale, yScale and rotation (radians) once. After
// hasScriptTransform is set, these stored fields are what later reads and writes use, and the
// matrix is not decomposed again here. Example: a=0, b=2, c=-1, d=0 gives xScale 2, yScale 1,
// determinant 2 (not mirrored) and rotation atan2(2,0)=pi/2.
void LoadScriptTransform(DisplayObject& d)
{
    if (d.hasScriptTransform)
        return;
    const swf::Matrix& m = d.matrix;
    d.xScale = std::sqrt(m.a * m.a + m.b * m.b);
    d.yScale = std::sqrt(m.c * m.c + m.d * m.d);
    // A negative determinant means the matrix mirrors, and the flip is put on yScale so xScale
    // stays non-negative.
    if (m.a * m.d - m.b * m.c < 0)
        d.yScale = -d.yScale;
    d.rotation = std::atan2(m.b, m.a);
    d.hasScriptTransform = true;
}

// Rebuilds a, b, c and d from scale and rotation only, so any skew the matrix had is dropped. tx
// and ty are left as they are.
void ApplyScriptTransform(DisplayObject& d)
{
    const double c = std::cos(d.rotation), s = std::sin(d.rotation);
    d.matrix.a = d.xScale * c;
    d.matrix.b = d.xScale * s;
    // Example: xScale 1, yScale 1 and rotation pi/2 give a=0, b=1, c=-1, d=0.
    d.matrix.c = -d.yScale * s;
    d.matrix.d = d.yScale * c;
    d.scriptMoved = true;
}

// A clip without a sprite or without a timeline counts as having one frame.
int FrameTotal(const DisplayObject& d) { return d.sprite && d.sprite->timeline ? d.sprite->frameCount() : 1; }

}  // namespace

// Values come back in script units: positions and sizes in pixels (twips divided by 20), scales
// and alpha in percent, rotation in degrees.
Value Machine::getProperty(DisplayObject& d, int index)
{
    switch (index) {
    case X:
        return Value(d.matrix.tx / 20.0);
    case Y:
        return Value(d.matrix.ty / 20.0);
    case XScale:
        LoadScriptTransform(d);
        return Value(d.xScale * 100.0);
    case YScale:
        LoadScriptTransform(d);
        return Value(d.yScale * 100.0);
    case CurrentFrame:
        // sprite->current is zero-based. Adding 1 and taking at least 1 means a current of -1
        // still reports frame 1.
        return Value(double(d.sprite && d.sprite->timeline ? std::max(1, d.sprite->current + 1) : 1));
    case TotalFrames:
    case FramesLoaded:
        return Value(double(FrameTotal(d)));
    case Alpha:
        return Value(d.colorTransform.ma * 100.0);
    case Visible:
        return Value(d.visible);
    case Width:
    case Height: {
        // Local bounds are mapped through the clip's own matrix only, so its own scale and
        // rotation count but its parents' do not. The size is rounded to whole twips before
        // dividing: 2001.4 twips becomes 2001, which is 100.05 pixels.
        const QRectF r = d.matrix.toQt().mapRect(m_player.localBounds(d));
        return Value(std::round((index == Width ? r.width() : r.height())) / 20.0);
    }
    case Rotation: {
        LoadScriptTransform(d);
        // atan2 in LoadScriptTransform yields radians in (-pi, pi], so the result here lies
        // between -180 and 180 degrees.
        double deg = d.rotation * 180.0 / M_PI;
        return Value(deg);
    }
    case Target:
        return Value(slashPath(d));
    case Name:
        // A level has no instance name of its own.
        return Value(d.parent ? QString::fromUtf8(d.name) : QString());
    case DropTarget:
        return Value(QString());
    case Url:
        return Value(Builtins::ClipUrl(*this, d));
    case HighQuality:
        return Value(1.0);
    case FocusRect:
        return Value(m_player.focusRect);
    case SoundBufTime:
        return Value(5.0);
    case Quality:
        return Value(QStringLiteral("HIGH"));
    case XMouse:
    case YMouse: {
        // The mouse position is scaled by 20 into twips, then mapped through the inverse of the
        // clip's full global transform into the clip's own space. It is rounded to a whole twip
        // before converting back to pixels.
        const QPointF local = m_player.globalTransform(d).inverted().map(m_player.mousePosition() * 20.0);
        return Value(std::round(index == XMouse ? local.x() : local.y()) / 20.0);
    }
    default:
        return Value();
    }
}

// Numeric properties ignore NaN and infinite values. Properties with no case here, such as
// _currentframe, _target or _url, are read-only and are silently ignored.
void Machine::setProperty(DisplayObject& d, int index, const Value& v)
{
    const double n = toNumber(v);
    const bool finite = std::isfinite(n);
    switch (index) {
    case X:
        if (finite) {
            // Stored rounded to whole twips: 10.03 pixels becomes 200.6 twips, then 201.
            d.matrix.tx = std::round(n * 20.0);
            d.scriptMoved = true;
        }
        break;
    case Y:
        if (finite) {
            d.matrix.ty = std::round(n * 20.0);
            d.scriptMoved = true;
        }
        break;
    case XScale:
        if (finite) {
            LoadScriptTransform(d);
            d.xScale = n / 100.0;
            ApplyScriptTransform(d);
        }
        break;
    case YScale:
        if (finite) {
            LoadScriptTransform(d);
            d.yScale = n / 100.0;
            ApplyScriptTransform(d);
        }
        break;
    case Rotation:
        if (finite) {
            LoadScriptTransform(d);
            // fmod keeps the sign, so the result is folded into [-180, 180]. For example, 270
            // becomes -90, and -450 becomes -90 (fmod gives -90).
            double deg = std::fmod(n, 360.0);
            if (deg > 180)
                deg -= 360;
            else if (deg < -180)
                deg += 360;
            d.rotation = deg * M_PI / 180.0;
            ApplyScriptTransform(d);
        }
        break;
    case Alpha:
        if (finite) {
            d.colorTransform.ma = n / 100.0;
            d.scriptMoved = true;
        }
        break;
    case Visible:
        // Besides toBool, the string "true" counts as visible when m_version is below 7. A number
        // overrides both, so only 0 hides the clip.
        d.visible = toBool(v) || (v.isString() && m_version < 7 && v.s == QLatin1String("true"));
        if (v.isNumber())
            d.visible = v.n != 0;
        break;
    case Width:
    case Height:
        // Negative and non-finite sizes are ignored. The requested size is capped at 1e7 pixels
        // before conversion to twips.
        if (finite && n >= 0 && d.editText) {
            // A text field changes its box, not its scale.
            QRectF b = d.editText->shownBounds();
            if (index == Width)
                b.setWidth(std::min(n, 1e7) * 20.0);
            else
                b.setHeight(std::min(n, 1e7) * 20.0);
            d.editText->bounds = b;
            d.editText->invalidate();
            break;
        }
        // For other objects, the scale is chosen so the local bounds size times the scale equals
        // the requested pixels. For example, a local width of 2000 twips with _width set to 50
        // gives xScale = 50*20/2000 = 0.5. Empty bounds leave the clip unchanged, which avoids
        // dividing by zero.
        if (finite && n >= 0) {
            const QRectF local = m_player.localBounds(d);
            const double size = index == Width ? local.width() : local.height();
            if (size <= 0)
                break;
            LoadScriptTransform(d);
            if (index == Width)
                d.xScale = n * 20.0 / size;
            else
                d.yScale = n * 20.0 / size;
            ApplyScriptTransform(d);
        }
        break;
    case Name:
        // Any value is accepted and stored as UTF-8 text, so setting _name renames the instance
        // that findChild looks up.
        d.name = toString(v).toUtf8();
        break;
    case FocusRect:
        m_player.focusRect = toBool(v);
        break;
    default:
        break;
    }
}

// Builds the lookup key from the name and delegates to the overload below.
bool Machine::clipGet(DisplayObject& d, const QString& name, Value& out) { return clipGet(d, name, Key(*this, name), out); }

// A true result means out holds the answer. False means the caller should do its ordinary property
// lookup. The order is: display properties, then _parent, then root names from rootNamed, then
// _global, then own variables, then children found by name.
bool Machine::clipGet(DisplayObject& d, const QString& name, const Key& key, Value& out)
{
    if (IsDisplayName(name)) {
        const int index = IndexOf(name);
        if (index >= 0) {
            out = getProperty(d, index);
            return true;
        }
        const QString k = name.toLower();
        if (k == QLatin1String("_parent")) {
            DisplayObject* p = d.parentObject();
            // A clip with no parent object yields undefined for _parent.
            out = p ? Value(clipObject(*p)) : Value();
            return true;
        }
        if (k.startsWith(QLatin1Char('_')))
            if (DisplayObject* r = rootNamed(k, &d)) {
                out = Value(clipObject(*r));
                return true;
            }
        if (k == QLatin1String("_global")) {
            out = Value(global);
            return true;
        }
    }
    // Own variables come before children of the same name.
    Object* self = d.script ? static_cast<ClipObject*>(d.script.get()) : clipObject(d).get();
    // An own variable returns false without filling out, so the caller's normal lookup reads the
    // variable and a child with the same name stays hidden.
    if (self->own(key.key(), key.hash))
        return false;
    if (DisplayObject* child = findChild(d, name)) {
        out = Value(clipObject(*child));
        return true;
    }
    return false;
}

// Only the 22 names in kNames are intercepted. Anything else, including _parent and _global,
// returns false so the caller stores it as an ordinary variable.
bool Machine::clipSet(DisplayObject& d, const QString& name, const Value& v)
{
    if (!IsDisplayName(name))
        return false;
    const int index = IndexOf(name);
    if (index < 0)
        return false;
    setProperty(d, index, v);
    return true;
}

namespace Builtins {

// The dragged clip is held weakly, so a destroyed clip simply stops being dragged. The bounds are
// normalized so that left is at most right and top at most bottom, which the clamping in
// updateDrag relies on.
void startDrag(Machine& m, DisplayObject& d, bool lockCenter, bool constrain, const QRectF& boundsPixels)
{
    m.dragged = d.weak_from_this();
    m.dragLock = lockCenter;
    m.hasDragBounds = constrain;
    m.dragBounds = boundsPixels.normalized();
    DisplayObject* parent = d.parentObject();
    const QTransform toParent = parent ? m.player().globalTransform(*parent).inverted() : QTransform();
    const QPointF mouse = toParent.map(m.player().mousePosition() * 20.0);
    // Without lockCenter, the offset keeps the grab point: it is the clip's origin minus the mouse
    // position, both in the parent's twips. With lockCenter, the offset is zero, so the origin
    // jumps to the mouse.
    m.dragOffset = lockCenter ? QPointF() : QPointF(d.matrix.tx, d.matrix.ty) - mouse;
}

// Places the clip's origin at the mouse position plus dragOffset, in the parent's space. Nothing
// happens if there is no dragged clip or it has been removed.
void updateDrag(Machine& m)
{
    auto d = m.dragged.lock();
    if (!d || d->removed)
        return;
    DisplayObject* parent = d->parentObject();
    const QTransform toParent = parent ? m.player().globalTransform(*parent).inverted() : QTransform();
    QPointF p = toParent.map(m.player().mousePosition() * 20.0) + m.dragOffset;
    if (m.hasDragBounds) {
        // The stored bounds are pixels in the parent's space, so they are multiplied by 20 to
        // compare against the twip position.
        p.setX(std::clamp(p.x(), m.dragBounds.left() * 20, m.dragBounds.right() * 20));
        p.setY(std::clamp(p.y(), m.dragBounds.top() * 20, m.dragBounds.bottom() * 20));
    }
    d->matrix.tx = p.x();
    d->matrix.ty = p.y();
    d->scriptMoved = true;
}

namespace {

// The drawing methods build geometry straight away: each beginFill and lineStyle opens a layer
// so that fills and lines stack in the order they were drawn.
using Pen = player::Drawing;

// Pen is an alias of Drawing, so the pen state (at, fillLayer, strokeLayer, fillStart) lives
// inside the drawing. It is created on first use and discarded together with the geometry.
player::Drawing& DrawingOf(DisplayObject& d)
{
    if (!d.drawing)
        d.drawing = std::make_unique<player::Drawing>();
    return *d.drawing;
}

// The first rectangle replaces null bounds, and later ones are united with it.
void Grow(player::Drawing& dr, const QRectF& r)
{
    dr.geometry.boundsTwips = dr.geometry.boundsTwips.isNull() ? r : dr.geometry.boundsTwips.united(r);
}

// Closes the open fill back to where it started and marks no fill as open. A missing drawing or an
// out-of-range layer index is ignored.
void CloseFill(DisplayObject& d, Pen& pen)
{
    if (pen.fillLayer < 0 || !d.drawing || pen.fillLayer >= int(d.drawing->geometry.layers.size()))
        return;
    auto& fill = d.drawing->geometry.layers[std::size_t(pen.fillLayer)].fills.back();
    // A closing segment is added only if the path is not already back at its start.
    if (fill.path.currentPosition() != pen.fillStart)
        fill.path.lineTo(pen.fillStart);
    fill.path.closeSubpath();
    pen.fillLayer = -1;
}

// rgb is read as an integer 0xRRGGBB. Alpha is a percentage from 0 to 100, scaled to 0–255 and
// rounded: 50 gives 50*2.55+0.5 = 128. Undefined or non-finite alpha means fully opaque (255).
swf::Rgba ColorArg(Machine& m, const Value& rgb, const Value& alpha)
{
    const std::uint32_t c = std::uint32_t(m.toInt32(rgb));
    swf::Rgba out;
    out.r = std::uint8_t(c >> 16);
    out.g = std::uint8_t(c >> 8);
    out.b = std::uint8_t(c);
    const double a = alpha.isUndefined() ? 100.0 : m.toNumber(alpha);
    out.a = std::uint8_t(std::clamp(std::isfinite(a) ? a : 100.0, 0.0, 100.0) * 2.55 + 0.5);
    return out;
}

// Appends one straight or quadratic segment from pen.at to the open fill path and/or the current
// stroke path. pen.at advances even when neither is open, so later lines start from here.
void LineTo(DisplayObject& d, Pen& pen, QPointF to, const QPointF* control)
{
    auto& dr = DrawingOf(d);
    auto add = [&](QPainterPath& p) {
        // A moveTo is inserted when the path is empty or its end is not at the pen. That happens
        // after the line layer is reopened by beginFill or after the pen moved while lines were
        // off.
        if (p.elementCount() == 0 || p.currentPosition() != pen.at)
            p.moveTo(pen.at);
        if (control)
            p.quadTo(*control, to);
        else
            p.lineTo(to);
    };
    if (pen.fillLayer >= 0)
        add(dr.geometry.layers[std::size_t(pen.fillLayer)].fills.back().path);
    if (pen.strokeLayer >= 0) {
        auto& s = dr.geometry.layers[std::size_t(pen.strokeLayer)].strokes.back();
        add(s.path);
        // Stroke bounds are padded by the full stroke width, and at least 20 twips (one pixel).
        // The control point is added to the box so curves stay inside it.
        const double w = std::max<double>(s.style.width, 20);
        QRectF r = QRectF(pen.at, to).normalized();
        if (control)
            r |= QRectF(*control, *control);
        Grow(dr, r.adjusted(-w, -w, w, w));
    } else {
        QRectF r = QRectF(pen.at, to).normalized();
        if (control)
            r |= QRectF(*control, *control);
        Grow(dr, r);
    }
    // Counts segments, whether or not they landed in any path.
    dr.geometry.elements += 1;
    pen.at = to;
}

}  // namespace

// The MovieClip and Button constructors do nothing and return undefined. Every method below
// resolves self with clip and returns undefined or false when self is not a display object.
void InstallMovieClip(Machine& m)
{
    ObjectPtr p = m.newObject();
    m.clipProto = p;
    // Turns a script value into its display object, or null. Each method checks the result before
    // use.
    auto clip = [&m](const Value& self) { return m.clipOf(self); };
    m.defineClass(QStringLiteral("MovieClip"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); }, p);

    m.method(p, QStringLiteral("play"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        if (DisplayObject* d = clip(self); d && d->sprite)
            d->sprite->playing = true;
        return Value();
    });
    m.method(p, QStringLiteral("stop"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        if (DisplayObject* d = clip(self); d && d->sprite)
            d->sprite->playing = false;
        return Value();
    });
    // One body serves gotoAndPlay and gotoAndStop. Script frames are 1-based, and the player
    // receives 0-based indices.
    auto gotoFn = [clip](bool play) {
        return [clip, play](Machine& m, const Value& self, std::vector<Value>& args) {
            DisplayObject* d = clip(self);
            if (!d || args.empty())
                return Value();
            const Value& frame = args[0];
            if (frame.isString()) {
                bool isNumber = false;
                const int n = frame.s.toInt(&isNumber);
                // A numeric string is a frame number ("3" gives index 2). Any other string is
                // looked up as a label. Negative results, including the string "0", are skipped.
                const int f = isNumber ? n - 1 : m.player().frameForLabel(*d, frame.s.toUtf8());
                if (f >= 0)
                    m.player().gotoFrame(*d, f, play);
            } else {
                // A number is clamped before the int cast so huge values cannot overflow. The
                // number 0 is passed on as index -1.
                const double n = m.toNumber(frame);
                if (std::isfinite(n))
                    m.player().gotoFrame(*d, int(std::clamp(n, -1e9, 1e9)) - 1, play);
            }
            return Value();
        };
    };
    m.method(p, QStringLiteral("gotoAndPlay"), gotoFn(true));
    m.method(p, QStringLiteral("gotoAndStop"), gotoFn(false));
    m.method(p, QStringLiteral("nextFrame"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
        if (DisplayObject* d = clip(self); d && d->sprite)
            m.player().gotoFrame(*d, d->sprite->current + 1, false);
        return Value();
    });
    m.method(p, QStringLiteral("prevFrame"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
        // The index passed to gotoFrame is never below 0, so on the first frame this just stops
        // there.
        if (DisplayObject* d = clip(self); d && d->sprite)
            m.player().gotoFrame(*d, std::max(0, d->sprite->current - 1), false);
        return Value();
    });
    m.method(p, QStringLiteral("getDepth"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        DisplayObject* d = clip(self);
        // Script depths are internal depths minus 16384: internal 16384 is depth 0, and timeline
        // depth 1 reads as -16383.
        return d ? Value(double(d->depth - 16384)) : Value();
    });
    m.method(p, QStringLiteral("getNextHighestDepth"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        DisplayObject* d = clip(self);
        if (!d || !d->sprite)
            return Value();
        // list is keyed by internal depth, and rbegin gives the highest. Example: a highest key of
        // 16390 gives 7. If only timeline objects exist (keys below 16384), the result is 0.
        int next = 0;
        if (!d->sprite->list.empty())
            next = std::max(0, d->sprite->list.rbegin()->first - 16384 + 1);
        return Value(double(next));
    });
    m.method(p, QStringLiteral("swapDepths"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d || args.empty() || !d->parentObject())
            return Value();
        int depth;
        // A clip argument means swap with that clip's depth and is allowed only between siblings.
        // Any other value is read as a script depth and shifted by 16384.
        if (DisplayObject* other = m.clipOf(args[0])) {
            if (other->parent != d->parent)
                return Value();
            depth = other->depth;
        } else {
            const double n = m.toNumber(args[0]);
            if (!std::isfinite(n))
                return Value();
            depth = int(std::clamp(n, -1e9, 1e9)) + 16384;
        }
        m.player().swapDepths(*d, depth);
        return Value();
    });
    // attachMovie(linkageId, newName, depth, initObject) needs at least three arguments. An
    // unknown linkage id, a non-finite depth or a failed creation returns undefined.
    m.method(p, QStringLiteral("attachMovie"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d || args.size() < 3)
            return Value();
        // Linkage names belong to the movie the clip came from.
        const movie::Movie& library = m.player().libraryFor(*d);
        // exports() maps linkage names to character ids in that movie's library.
        auto found = library.exports().find(m.toString(args[0]));
        if (found == library.exports().end())
            return Value();
        const movie::Character* c = library.character(found->second);
        const double depth = m.toNumber(args[2]);
        if (!c || !std::isfinite(depth))
            return Value();
        auto o = m.player().createObject(*d, c, int(std::clamp(depth, -1e9, 1e9)) + 16384, m.toString(args[1]).toUtf8());
        if (!o)
            return Value();
        ObjectPtr obj = m.clipObject(*o);
        // Init object properties are copied onto the new clip first. Then, if the registry has a
        // class for this library and character, it is called with the new clip as this, so the
        // constructor sees the init values.
        if (args.size() > 3 && args[3].isObject())
            for (auto it = args[3].o->props.begin(); it != args[3].o->props.end(); ++it)
                m.set(Value(obj), it->name, it->value);
        // A registered class constructs the new clip.
        if (Property* reg = m.global->own(QStringLiteral("\x01registry")))
            if (reg->value.isObject())
                if (Property* cls = reg->value.o->own(m.registryKey(library, c->id)))
                    m.call(cls->value, Value(obj), {});
        return Value(obj);
    });
    m.method(p, QStringLiteral("createEmptyMovieClip"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d || args.size() < 2)
            return Value();
        // Every empty clip is created from this single shared sprite character with id 0.
        static const movie::SpriteChar empty(0);
        const double depth = m.toNumber(args[1]);
        if (!std::isfinite(depth))
            return Value();
        auto o = m.player().createObject(*d, &empty, int(std::clamp(depth, -1e9, 1e9)) + 16384, m.toString(args[0]).toUtf8());
        return o ? Value(m.clipObject(*o)) : Value();
    });
    m.method(p, QStringLiteral("duplicateMovieClip"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d || args.size() < 2)
            return Value();
        const double depth = m.toNumber(args[1]);
        if (!std::isfinite(depth))
            return Value();
        // duplicateMovieClip(newName, depth, initObject) copies the clip through the player, then
        // applies the init object's properties.
        auto o = m.player().duplicate(*d, m.toString(args[0]).toUtf8(), int(std::clamp(depth, -1e9, 1e9)) + 16384);
        if (!o)
            return Value();
        ObjectPtr obj = m.clipObject(*o);
        if (args.size() > 2 && args[2].isObject())
            for (auto it = args[2].o->props.begin(); it != args[2].o->props.end(); ++it)
                m.set(Value(obj), it->name, it->value);
        return Value(obj);
    });
    m.method(p, QStringLiteral("removeMovieClip"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
        // Only clips at script depths (internal depth 16384 or more, script depth 0 or more) can
        // be removed. Timeline-placed clips stay.
        if (DisplayObject* d = clip(self); d && d->depth >= 16384)
            m.player().removeObject(*d);
        return Value();
    });
    // Returns xMin/xMax/yMin/yMax in pixels. With an argument that resolves to another clip, the
    // local bounds are mapped into that clip's space through d's global transform and the inverse
    // of the other clip's. With no argument or a non-clip argument, the bounds stay in d's own
    // space.
    auto bounds = [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        QRectF r = m.player().localBounds(*d);
        DisplayObject* space = args.empty() ? d : m.clipOf(args[0]);
        if (space && space != d) {
            const QTransform t = m.player().globalTransform(*d) * m.player().globalTransform(*space).inverted();
            r = t.mapRect(r);
        }
        ObjectPtr o = m.newObject();
        // Empty bounds put the same fixed value into all four fields.
        if (r.isNull()) {
            for (const char* k : {"xMin", "xMax", "yMin", "yMax"})
                m.set(Value(o), QString::fromLatin1(k), Value(6710886.35));
            return Value(o);
        }
        m.set(Value(o), QStringLiteral("xMin"), Value(r.left() / 20.0));
        m.set(Value(o), QStringLiteral("xMax"), Value(r.right() / 20.0));
        m.set(Value(o), QStringLiteral("yMin"), Value(r.top() / 20.0));
        m.set(Value(o), QStringLiteral("yMax"), Value(r.bottom() / 20.0));
        return Value(o);
    };
    m.method(p, QStringLiteral("getBounds"), bounds);
    m.method(p, QStringLiteral("getRect"), bounds);
    // localToGlobal and globalToLocal read x and y in pixels from the argument object and
    // overwrite them in place. The method itself returns undefined.
    auto mapPoint = [clip](bool toGlobal) {
        return [clip, toGlobal](Machine& m, const Value& self, std::vector<Value>& args) {
            DisplayObject* d = clip(self);
            if (!d || args.empty() || !args[0].isObject())
                return Value();
            // Missing x or y converts through toNumber, so the result may be NaN.
            const QPointF pt(m.toNumber(m.get(args[0], QStringLiteral("x"))) * 20.0, m.toNumber(m.get(args[0], QStringLiteral("y"))) * 20.0);
            const QTransform t = m.player().globalTransform(*d);
            const QPointF out = toGlobal ? t.map(pt) : t.inverted().map(pt);
            m.set(args[0], QStringLiteral("x"), Value(out.x() / 20.0));
            m.set(args[0], QStringLiteral("y"), Value(out.y() / 20.0));
            return Value();
        };
    };
    m.method(p, QStringLiteral("localToGlobal"), mapPoint(true));
    m.method(p, QStringLiteral("globalToLocal"), mapPoint(false));
    // With two or more arguments, it tests a point given in pixels, and the optional third
    // argument is passed as the shape flag. With one argument, it tests whether the two clips'
    // global bounding boxes intersect. Any other case returns false.
    m.method(p, QStringLiteral("hitTest"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d || args.empty())
            return Value(false);
        if (args.size() >= 2) {
            const QPointF pt(m.toNumber(args[0]) * 20.0, m.toNumber(args[1]) * 20.0);
            return Value(m.player().hitTest(*d, pt, args.size() > 2 && m.toBool(args[2])));
        }
        DisplayObject* other = m.clipOf(args[0]);
        if (!other)
            return Value(false);
        const QRectF a = m.player().globalTransform(*d).mapRect(m.player().localBounds(*d));
        const QRectF b = m.player().globalTransform(*other).mapRect(m.player().localBounds(*other));
        return Value(a.intersects(b));
    });
    m.method(p, QStringLiteral("startDrag"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        if (DisplayObject* d = clip(self)) {
            QRectF r;
            // startDrag(lockCenter, left, top, right, bottom): bounds apply only when all five
            // arguments are given.
            const bool constrain = args.size() >= 5;
            if (constrain)
                r = QRectF(QPointF(m.toNumber(args[1]), m.toNumber(args[2])), QPointF(m.toNumber(args[3]), m.toNumber(args[4])));
            startDrag(m, *d, !args.empty() && m.toBool(args[0]), constrain, r);
        }
        return Value();
    });
    // Ends any drag, whichever clip called it.
    m.method(p, QStringLiteral("stopDrag"), [](Machine& m, const Value&, std::vector<Value>&) {
        m.dragged.reset();
        return Value();
    });
    // Both byte counts report the same fixed value, so loaded always equals total.
    m.method(p, QStringLiteral("getBytesLoaded"), [](Machine&, const Value&, std::vector<Value>&) { return Value(1000.0); });
    m.method(p, QStringLiteral("getBytesTotal"), [](Machine&, const Value&, std::vector<Value>&) { return Value(1000.0); });
    // Only URLs starting with "FSCommand:" (any case) do anything. The 10 characters of that
    // prefix are stripped and the rest becomes the command, with the second argument as its
    // parameters.
    m.method(p, QStringLiteral("getURL"), [](Machine& m, const Value&, std::vector<Value>& args) {
        const QString url = m.toString(Arg(args, 0));
        if (url.startsWith(QLatin1String("FSCommand:"), Qt::CaseInsensitive))
            m.fscommand(url.mid(10), m.toString(Arg(args, 1)));
        return Value();
    });
    // Releases the previous mask's user count (never below 0) before setting a new one. A non-clip
    // argument or the clip itself clears the mask. Returns true whenever self is a clip.
    m.method(p, QStringLiteral("setMask"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value(false);
        if (auto old = d->mask.lock())
            old->maskUsers = std::max(0, old->maskUsers - 1);
        d->mask.reset();
        DisplayObject* mask = m.clipOf(Arg(args, 0));
        if (mask && mask != d) {
            d->mask = mask->weak_from_this();
            ++mask->maskUsers;
        }
        return Value(true);
    });
    m.method(p, QStringLiteral("getInstanceAtDepth"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d || !d->sprite)
            return Value();
        // The script depth is shifted by 16384 to find the internal key. A missing argument
        // converts to depth 0.
        auto it = d->sprite->list.find(m.toInt32(Arg(args, 0)) + 16384);
        return it == d->sprite->list.end() ? Value() : Value(m.clipObject(*it->second));
    });

    // Drawing.
    m.method(p, QStringLiteral("clear"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        // Drops the whole drawing, so pen position, fill and line style go with it. The next
        // drawing call starts a fresh one through DrawingOf.
        if (DisplayObject* d = clip(self)) {
            d->drawing.reset();
        }
        return Value();
    });
    m.method(p, QStringLiteral("beginFill"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        // Any open fill is closed first. A null or undefined colour therefore just ends the fill
        // without opening a new one.
        Pen& pen = DrawingOf(*d);
        CloseFill(*d, pen);
        // isNullish covers both null and undefined.
        if (args.empty() || args[0].isNullish())
            return Value();
        auto& dr = DrawingOf(*d);
        geom::ShapeLayer layer;
        geom::FillPath fill;
        fill.style.type = swf::FillSolid;
        fill.style.color = ColorArg(m, args[0], Arg(args, 1));
        // With the odd-even rule, overlapping subpaths inside one fill leave holes.
        fill.path.setFillRule(Qt::OddEvenFill);
        fill.path.moveTo(pen.at);
        layer.fills.push_back(std::move(fill));
        dr.geometry.layers.push_back(std::move(layer));
        pen.fillLayer = int(dr.geometry.layers.size()) - 1;
        pen.fillStart = pen.at;
        // Lines drawn while filling go above the fill.
        if (pen.strokeLayer >= 0) {
            // If lines are on, a new line layer with the same stroke style and an empty path is
            // pushed after the fill. This keeps segments drawn during the fill above it while
            // earlier lines stay below.
            geom::ShapeLayer lines;
            lines.strokes.push_back(dr.geometry.layers[std::size_t(pen.strokeLayer)].strokes.back());
            lines.strokes.back().path = QPainterPath();
            dr.geometry.layers.push_back(std::move(lines));
            pen.strokeLayer = int(dr.geometry.layers.size()) - 1;
        }
        return Value();
    });
    // beginGradientFill, beginBitmapFill and lineGradientStyle: ClipGraphics.cpp.
    m.method(p, QStringLiteral("endFill"), [clip](Machine&, const Value& self, std::vector<Value>&) {
        if (DisplayObject* d = clip(self))
            CloseFill(*d, DrawingOf(*d));
        return Value();
    });
    // lineStyle(thickness, rgb, alpha, _, scaleMode, caps, joints, miterLimit): the fourth
    // argument is not read. Each call pushes a new line layer, so later lines stack above
    // everything drawn so far.
    m.method(p, QStringLiteral("lineStyle"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = clip(self);
        if (!d)
            return Value();
        Pen& pen = DrawingOf(*d);
        // Turning lines off keeps the geometry already drawn.
        if (args.empty() || args[0].isNullish()) {
            pen.strokeLayer = -1;
            return Value();
        }
        auto& dr = DrawingOf(*d);
        geom::StrokePath s;
        const double w = m.toNumber(args[0]);
        // Thickness in pixels is clamped to 0–255 and stored in twips: 2 becomes 40, and NaN
        // becomes 0.
        s.style.width = std::uint16_t(std::clamp(std::isfinite(w) ? w : 0.0, 0.0, 255.0) * 20);
        s.style.color = ColorArg(m, Arg(args, 1), Arg(args, 2));
        const QString scale = m.toString(Arg(args, 4));
        // "none" turns off both scale directions. "horizontal" and "vertical" each turn off one.
        s.style.noHScale = scale == QLatin1String("none") || scale == QLatin1String("horizontal");
        s.style.noVScale = scale == QLatin1String("none") || scale == QLatin1String("vertical");
        const QString caps = m.toString(Arg(args, 5)), joints = m.toString(Arg(args, 6));
        // Caps map "none" to 1, "square" to 2 and anything else to 0. Joints map "bevel" to 1,
        // "miter" to 2 and anything else to 0.
        s.style.startCap = s.style.endCap = caps == QLatin1String("none") ? 1 : caps == QLatin1String("square") ? 2 : 0;
        s.style.join = joints == QLatin1String("bevel") ? 1 : joints == QLatin1String("miter") ? 2 : 0;
        // The miter limit keeps its default unless an eighth, finite argument is given.
        if (args.size() > 7 && std::isfinite(m.toNumber(args[7])))
            s.style.miterLimit = m.toNumber(args[7]);
        geom::ShapeLayer layer;
        layer.strokes.push_back(std::move(s));
        dr.geometry.layers.push_back(std::move(layer));
        pen.strokeLayer = int(dr.geometry.layers.size()) - 1;
        return Value();
    });
    // moveTo does not draw. Non-finite coordinates move the pen to (0,0) instead.
    m.method(p, QStringLiteral("moveTo"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        if (DisplayObject* d = clip(self)) {
            Pen& pen = DrawingOf(*d);
            pen.at = QPointF(m.toNumber(Arg(args, 0)) * 20, m.toNumber(Arg(args, 1)) * 20);
            if (!std::isfinite(pen.at.x()) || !std::isfinite(pen.at.y()))
                pen.at = QPointF();
            // While a fill is open, the current subpath is closed back to its start with a line
            // and a new subpath begins at the new point. Each subpath of a fill is therefore a
            // closed shape.
            if (pen.fillLayer >= 0) {
                auto& fill = d->drawing->geometry.layers[std::size_t(pen.fillLayer)].fills.back();
                if (fill.path.currentPosition() != pen.fillStart)
                    fill.path.lineTo(pen.fillStart);
                fill.path.moveTo(pen.at);
                pen.fillStart = pen.at;
            }
        }
        return Value();
    });
    m.method(p, QStringLiteral("lineTo"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        if (DisplayObject* d = clip(self)) {
            QPointF to(m.toNumber(Arg(args, 0)) * 20, m.toNumber(Arg(args, 1)) * 20);
            // A point with a non-finite coordinate is ignored entirely, and the pen does not move.
            if (std::isfinite(to.x()) && std::isfinite(to.y()))
                LineTo(*d, DrawingOf(*d), to, nullptr);
        }
        return Value();
    });
    m.method(p, QStringLiteral("curveTo"), [clip](Machine& m, const Value& self, std::vector<Value>& args) {
        if (DisplayObject* d = clip(self)) {
            QPointF c(m.toNumber(Arg(args, 0)) * 20, m.toNumber(Arg(args, 1)) * 20);
            QPointF to(m.toNumber(Arg(args, 2)) * 20, m.toNumber(Arg(args, 3)) * 20);
            // curveTo(controlX, controlY, anchorX, anchorY): all four values must be finite or
            // nothing is drawn.
            if (std::isfinite(to.x()) && std::isfinite(to.y()) && std::isfinite(c.x()) && std::isfinite(c.y()))
                LineTo(*d, DrawingOf(*d), to, &c);
        }
        return Value();
    });

    // Buttons share the clip's look-up of properties; their prototype is their own.
    m.buttonProto = m.newObject();
    m.defineClass(QStringLiteral("Button"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); }, m.buttonProto);
    // Both prototypes get the same enabled accessor, which reads and writes the display object's
    // enabled flag, and a non-enumerable useHandCursor constant set to true.
    for (const ObjectPtr& proto : {m.clipProto, m.buttonProto}) {
        m.addProperty(proto, QStringLiteral("enabled"), [clip](Machine&, const Value& self, std::vector<Value>&) {
            DisplayObject* d = clip(self);
            return d ? Value(d->enabled) : Value();
        }, [clip](Machine& m, const Value& self, std::vector<Value>& args) {
            if (DisplayObject* d = clip(self))
                d->enabled = m.toBool(Arg(args, 0));
            return Value();
        });
        m.constant(proto, QStringLiteral("useHandCursor"), Value(true), DontEnum);
    }
    m.method(p, QStringLiteral("getSWFVersion"), [clip](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = clip(self);
        // The version comes from the movie whose library the clip belongs to, not necessarily the
        // main movie.
        return d ? Value(double(m.player().libraryFor(*d).version())) : Value();
    });
}

}  // namespace Builtins

}  // namespace flash::avm1
