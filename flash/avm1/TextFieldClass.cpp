// TextField and TextFormat as scripts see them, createTextField, Selection, and the binding of
// text fields to variables.
#include "flash/avm1/Builtins.h"
#include "flash/avm1/StyleSheet.h"
#include "flash/player/DeviceFonts.h"
#include "flash/player/EditText.h"

#include <QFontDatabase>
#include <cmath>
#include <functional>

namespace flash::avm1 {

using player::DisplayObject;
using player::EditText;
using player::TextFormat;
using namespace Builtins;

namespace {

// What createTextField starts from: a dynamic, selectable field in the default format.
const movie::EditTextChar& ScriptFieldDefinition()
{
    // Built once on first call and shared by every field that createTextField makes;
    // createTextField then sets each field's own bounds.
    static const movie::EditTextChar def = [] {
        movie::EditTextChar d(0, 0, QByteArray());
        d.readOnly = true;
        d.bounds = QRectF(0, 0, 2000, 2000);
        return d;
    }();
    return def;
}

// Returns null both when self is not a clip and when the clip has no text field, so getters and
// methods treat either case as a missing field.
EditText* FieldOf(Machine& m, const Value& self)
{
    DisplayObject* d = m.clipOf(self);
    return d ? d->editText.get() : nullptr;
}

// TextFormat.align stores a position in this array, so 0 is left and 3 is justify; FormatToObject
// and FormatFromObject both depend on this order.
const char* const kAligns[] = {"left", "right", "center", "justify"};

// Every member is always written: an unset one becomes null rather than being left off, so the
// result always carries the full set of property names.
Value FormatToObject(Machine& m, const TextFormat& f)
{
    ObjectPtr o = m.newObject(Proto(m, QStringLiteral("TextFormat")));
    auto num = [&](const char* name, const std::optional<double>& v) {
        m.set(Value(o), QLatin1String(name), v ? Value(*v) : Value::null());
    };
    auto flag = [&](const char* name, const std::optional<bool>& v) {
        m.set(Value(o), QLatin1String(name), v ? Value(*v) : Value::null());
    };
    auto str = [&](const char* name, const std::optional<QString>& v) {
        m.set(Value(o), QLatin1String(name), v ? Value(*v) : Value::null());
    };
    // An out-of-range align index is clamped, so 7 reads back as justify and -1 as left.
    m.set(Value(o), QStringLiteral("align"), f.align ? Value(QLatin1String(kAligns[std::clamp(*f.align, 0, 3)])) : Value::null());
    num("blockIndent", f.blockIndent);
    flag("bold", f.bold);
    flag("bullet", f.bullet);
    // The color is reported as a plain number, e.g. 0xFF0000 gives 16711680.
    m.set(Value(o), QStringLiteral("color"), f.color ? Value(double(*f.color)) : Value::null());
    str("font", f.font);
    num("indent", f.indent);
    flag("italic", f.italic);
    flag("kerning", f.kerning);
    num("leading", f.leading);
    num("leftMargin", f.leftMargin);
    num("letterSpacing", f.letterSpacing);
    num("rightMargin", f.rightMargin);
    num("size", f.size);
    // A fresh script array is built on each call, so changing it does not touch the field until
    // the object is passed back to setTextFormat.
    if (f.tabStops) {
        std::vector<Value> items;
        for (double t : *f.tabStops)
            items.push_back(Value(t));
        m.set(Value(o), QStringLiteral("tabStops"), Value(ObjectPtr(m.newArray(std::move(items)))));
    } else {
        m.set(Value(o), QStringLiteral("tabStops"), Value::null());
    }
    str("target", f.target);
    flag("underline", f.underline);
    str("url", f.url);
    return Value(o);
}

// Reverse of FormatToObject: only members that are present and neither null nor undefined are
// filled in, and the rest stay unset. A non-object yields a fully unset format.
TextFormat FormatFromObject(Machine& m, const Value& v)
{
    TextFormat f;
    if (!v.isObject())
        return f;
    auto get = [&](const char* name) { return m.get(v, QLatin1String(name)); };
    auto num = [&](const char* name, std::optional<double>& to, double lo, double hi) {
        const Value x = get(name);
        // Null and undefined leave the member unset, and non-finite numbers are ignored. Finite
        // values are clamped, e.g. size 5000 becomes 2000 and leftMargin -5 becomes 0.
        if (x.isNullish())
            return;
        const double n = m.toNumber(x);
        if (std::isfinite(n))
            to = std::clamp(n, lo, hi);
    };
    auto flag = [&](const char* name, std::optional<bool>& to) {
        const Value x = get(name);
        if (!x.isNullish())
            to = m.toBool(x);
    };
    auto str = [&](const char* name, std::optional<QString>& to) {
        const Value x = get(name);
        if (!x.isNullish())
            to = m.toString(x);
    };
    const Value align = get("align");
    if (!align.isNullish()) {
        // Matching is case-insensitive, so "CENTER" gives 2; an unknown word such as "middle"
        // leaves align unset.
        const QString a = m.toString(align).toLower();
        for (int i = 0; i < 4; ++i)
            if (a == QLatin1String(kAligns[i]))
                f.align = i;
    }
    num("blockIndent", f.blockIndent, -10000, 10000);
    flag("bold", f.bold);
    flag("bullet", f.bullet);
    const Value color = get("color");
    // Only the low 24 bits are kept, so 0x12FF0000 becomes 0xFF0000; -1 passes through uint32 and
    // becomes 0xFFFFFF.
    if (!color.isNullish())
        f.color = std::uint32_t(m.toInt32(color)) & 0xFFFFFF;
    str("font", f.font);
    num("indent", f.indent, -10000, 10000);
    flag("italic", f.italic);
    flag("kerning", f.kerning);
    num("leading", f.leading, -10000, 10000);
    num("leftMargin", f.leftMargin, 0, 10000);
    num("letterSpacing", f.letterSpacing, -1000, 1000);
    num("rightMargin", f.rightMargin, 0, 10000);
    num("size", f.size, 0, 2000);
    const Value tabs = get("tabStops");
    // Only a real array is read, and at most 64 stops are taken. Items are converted with toNumber
    // but, unlike the other numeric members, are neither range-checked nor finiteness-checked.
    if (tabs.isObject() && tabs.o->kind == Kind::Array) {
        std::vector<double> stops;
        for (const Value& t : static_cast<ArrayObject*>(tabs.o.get())->items)
            if (stops.size() < 64)
                stops.push_back(m.toNumber(t));
        f.tabStops = stops;
    }
    str("target", f.target);
    flag("underline", f.underline);
    str("url", f.url);
    return f;
}

// Splits "path.to.clip:name" or "path.to.name" into the clip path and the variable's name.
void SplitVariable(const QString& variable, QString& path, QString& name)
{
    // Whichever separator lies further right wins. "a.b:c" splits into "a.b" and "c", "/menu:go"
    // into "/menu" and "go", and "x" into an empty path and "x". A trailing separator, as in "a.",
    // gives an empty name.
    const int colon = int(variable.lastIndexOf(QLatin1Char(':')));
    const int dot = int(variable.lastIndexOf(QLatin1Char('.')));
    const int at = std::max(colon, dot);
    if (at < 0) {
        path.clear();
        name = variable;
    } else {
        path = variable.left(at);
        name = variable.mid(at + 1);
    }
}

// Relative paths resolve from the field's parent, not from the field itself. A field with no
// parent, an empty variable name, or a path that does not resolve all give null.
DisplayObject* BindingTarget(Machine& m, DisplayObject& field, QString& name)
{
    DisplayObject* parent = field.parentObject();
    if (!parent)
        return nullptr;
    QString path;
    SplitVariable(field.editText->variable, path, name);
    if (name.isEmpty())
        return nullptr;
    return path.isEmpty() ? parent : m.resolvePath(path, parent);
}

// The field's text was changed by script or input: its variable follows.
void WriteBack(Machine& m, DisplayObject& field)
{
    // Recording the written value in boundSeen with boundKnown set lets the next syncBindings see
    // the variable as unchanged, so it does not push the same value back into the field.
    EditText& t = *field.editText;
    if (t.variable.isEmpty())
        return;
    QString name;
    DisplayObject* target = BindingTarget(m, field, name);
    if (!target)
        return;
    // An html field publishes its markup to the variable; a plain field publishes its text.
    const QString value = t.html ? t.htmlText() : t.text();
    t.boundSeen = value;
    t.boundKnown = true;
    m.set(Value(m.clipObject(*target)), name, Value(value));
}

int Clamp(Machine& m, const Value& v, int lo, int hi)
{
    const double n = m.toNumber(v);
    if (!std::isfinite(n))
        return lo;
    return int(std::clamp(n, double(lo), double(hi)));
}

}  // namespace

void Machine::updateTextBindings()
{
    // Reading a variable may run a getter: as any script, under the machine's limits.
    runTopLevel(m_player.root(), [&] { syncBindings(); });
}

// Pulls bound variables into fields. For each field with a variable, the variable is read and
// converted to a string; the field's text, or its HTML when html is set, is replaced only if that
// string differs from the one last seen.
void Machine::syncBindings()
{
    for (const std::shared_ptr<DisplayObject>& field : m_player.textFields()) {
        EditText& t = *field->editText;
        if (t.variable.isEmpty())
            continue;
        QString name;
        DisplayObject* target = BindingTarget(*this, *field, name);
        if (!target)
            continue;
        const Value v = get(Value(clipObject(*target)), name);
        if (v.isUndefined()) {
            // A variable that does not exist yet takes the field's text.
            if (!t.boundKnown && !t.text().isEmpty())
                WriteBack(*this, *field);
            // Marking the binding known here means the field's text fills an undefined variable
            // only on the first sync after binding. If the variable later becomes undefined again,
            // the field is left alone.
            t.boundKnown = true;
            continue;
        }
        const QString s = toString(v);
        // Example: the variable holds 5 and boundSeen is "5", so nothing happens. Once a script
        // sets it to 6, "6" differs and the field's text becomes "6".
        if (t.boundKnown && s == t.boundSeen)
            continue;
        t.boundSeen = s;
        t.boundKnown = true;
        if (t.html)
            t.setHtmlText(s);
        else
            t.setText(s);
    }
}

// The variable is written back first, so onChanged handlers already see it updated. The field's
// own onChanged is called next, and listeners are broadcast to only when a _listeners object
// exists on the field.
void Machine::textChanged(DisplayObject& field)
{
    if (!field.editText)
        return;
    runTopLevel(field, [&] {
        WriteBack(*this, field);
        const Value self(clipObject(field));
        callMethod(self, QStringLiteral("onChanged"), {self});
        if (get(self, QStringLiteral("_listeners")).isObject())
            Builtins::broadcastMessage(*this, self.o, QStringLiteral("onChanged"), {self});
    });
}

// The order is onKillFocus(new) on the old object, then onSetFocus(old) on the new one, then
// Selection's listeners get onSetFocus(old, new). Either side may be null.
void Machine::focusChanged(DisplayObject* old, DisplayObject* now)
{
    runTopLevel(m_player.root(), [&] {
        const Value oldV = old ? Value(clipObject(*old)) : Value::null();
        const Value nowV = now ? Value(clipObject(*now)) : Value::null();
        if (old)
            callMethod(oldV, QStringLiteral("onKillFocus"), {nowV});
        if (now)
            callMethod(nowV, QStringLiteral("onSetFocus"), {oldV});
        if (selectionObject)
            Builtins::broadcastMessage(*this, selectionObject, QStringLiteral("onSetFocus"), {oldV, nowV});
    });
}

// Links run in the field's parent timeline; a field with no parent ignores the click.
void Machine::followLink(DisplayObject& field, const QString& url, const QString& target)
{
    DisplayObject* timeline = field.parentObject();
    if (!timeline)
        return;
    runTopLevel(*timeline, [&] {
        if (url.startsWith(QLatin1String("asfunction:"), Qt::CaseInsensitive)) {
            // 11 is the length of "asfunction:". "asfunction:_root.menu.go,home" calls go on
            // _root.menu with the single string "home". Everything after the first comma, further
            // commas included, is one argument; with no comma the call gets no arguments.
            const QString spec = url.mid(11);
            const int comma = int(spec.indexOf(QLatin1Char(',')));
            std::vector<Value> args;
            if (comma >= 0)
                args.emplace_back(spec.mid(comma + 1));
            // A path names the function on another timeline ("_root.menu.go", "/menu:go").
            QString path, name;
            SplitVariable((comma < 0 ? spec : spec.left(comma)).trimmed(), path, name);
            // A path that does not resolve, or a name that holds no object, ends the click
            // silently.
            DisplayObject* owner = path.isEmpty() ? timeline : resolvePath(path, timeline);
            if (!owner)
                return;
            const Value self(clipObject(*owner));
            const Value fn = get(self, name);
            if (fn.isObject())
                call(fn, self, std::move(args));
            return;
        }
        // Any other URL is passed, together with its target and a zero third argument, to the
        // global method under this key.
        callMethod(Value(global), QStringLiteral("\x01getURL"), {Value(url), Value(target), Value(0.0)});
    });
}

// Reading tabEnabled and tabIndex may run getters, so the search runs as a script run; the focus
// is moved only after it returns. The result is true whenever any stop exists, even if the focus
// lands where it already was.
bool Machine::tabKey(bool backwards)
{
    bool handled = false;
    DisplayObject* next = nullptr;
    runTopLevel(m_player.root(), [&] { next = tabTarget(backwards, handled); });
    if (next)
        m_player.setFocus(next);
    return handled;
}

DisplayObject* Machine::tabTarget(bool backwards, bool& handled)
{
    // What takes the focus: buttons, clips that act as buttons or ask for it (tabEnabled), and
    // input fields; tabEnabled = false leaves any of them out. With tabIndex set anywhere, only
    // those objects take part, in its order; otherwise top to bottom, left to right.
    struct Stop {
        DisplayObject* object;
        double index;
        QPointF at;
    };
    std::vector<Stop> stops;
    bool anyIndex = false;
    std::function<void(DisplayObject&)> walk = [&](DisplayObject& o) {
        // Only objects with a display list are walked. Hidden or removed children are skipped
        // together with everything under them, and buttons are never descended into.
        if (!o.sprite)
            return;
        for (auto& [depth, c] : o.sprite->list) {
            if (!c->visible || c->removed)
                continue;
            const bool button = c->character && c->character->kind == movie::CharKind::Button;
            const bool field = c->editText != nullptr;
            const Value self(clipObject(*c));
            const Value enabled = get(self, QStringLiteral("tabEnabled"));
            // By default only buttons, input fields and button-like clips qualify. A defined
            // tabEnabled overrides this either way, so a plain clip with tabEnabled true joins and
            // a button with tabEnabled false drops out.
            bool take = button || (field && c->editText->input) || (c->isSprite() && isButtonClip(*c));
            if (!enabled.isUndefined())
                take = toBool(enabled);
            if (take) {
                const Value index = get(self, QStringLiteral("tabIndex"));
                // A missing, negative or non-finite tabIndex is stored as -1. A single index of 0
                // or more anywhere switches the whole order to index mode.
                const double n = index.isUndefined() ? -1 : toNumber(index);
                anyIndex |= n >= 0;
                // Reading order uses the top-left corner of each object's bounds in stage
                // coordinates.
                const QRectF r = m_player.globalTransform(*c).mapRect(m_player.localBounds(*c));
                stops.push_back(Stop{c.get(), std::isfinite(n) ? n : -1, r.topLeft()});
            }
            if (c->isSprite() && !button)
                walk(*c);
        }
    };
    for (DisplayObject* l : m_player.levels())
        walk(*l);
    if (anyIndex)
        stops.erase(std::remove_if(stops.begin(), stops.end(), [](const Stop& s) { return s.index < 0; }), stops.end());
    if (stops.empty())
        return nullptr;
    handled = true;
    // stable_sort keeps walk order for ties, such as equal tabIndex values or two objects sharing
    // a top-left corner.
    std::stable_sort(stops.begin(), stops.end(), [anyIndex](const Stop& a, const Stop& b) {
        if (anyIndex)
            return a.index < b.index;
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    auto current = m_player.focus.lock();
    int at = -1;
    // The last match is kept. If the focused object is not a stop, at stays -1.
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i].object == current.get())
            at = int(i);
    const int count = int(stops.size());
    // With 3 stops and no current stop, forward picks 0 and backward picks 2. From at = 0,
    // backward gives (0 + 2) % 3 = 2; from at = 2, forward gives (2 + 1) % 3 = 0, wrapping around.
    const int next = at < 0 ? (backwards ? count - 1 : 0) : (at + (backwards ? count - 1 : 1)) % count;
    return stops[std::size_t(next)].object;
}

namespace Builtins {

// The TextField constructor does nothing; fields are made through createTextField. This also
// installs TextFormat, calls InstallStyleSheet and builds the Selection object.
void InstallTextField(Machine& m)
{
    ObjectPtr p = m.newObject();
    m.textFieldProto = p;
    m.defineClass(QStringLiteral("TextField"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); }, p);

    // createTextField(name, depth, x, y, width, height)
    m.method(m.clipProto, QStringLiteral("createTextField"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = m.clipOf(self);
        // With fewer than six arguments, or a target that is not a clip with a display list,
        // nothing is created and undefined is returned.
        if (!d || !d->sprite || args.size() < 6)
            return Value();
        double n[5];
        for (int i = 0; i < 5; ++i) {
            n[i] = m.toNumber(args[std::size_t(i) + 1]);
            if (!std::isfinite(n[i]))
                n[i] = 0;
            // Non-finite numbers become 0, and the clamp to ±1e7 keeps int(n[0]) + 16384 and the
            // values scaled by 20 within range of their types.
            n[i] = std::clamp(n[i], -1e7, 1e7);
        }
        // The script depth is offset by 16384, e.g. depth 5 is stored as 16389. getDepth subtracts
        // the offset, and removeTextField acts only at or above it.
        auto o = m.player().createObject(*d, &ScriptFieldDefinition(), int(n[0]) + 16384, m.toString(args[0]).toUtf8());
        if (!o || !o->editText)
            return Value();
        // Position and size are scaled by 20 and rounded: x = 10.3 gives tx 206, and a width of
        // -50 becomes a box width of 1000.
        o->matrix.tx = std::round(n[1] * 20);
        o->matrix.ty = std::round(n[2] * 20);
        o->editText->bounds = QRectF(0, 0, std::abs(std::round(n[3] * 20)), std::abs(std::round(n[4] * 20)));
        o->editText->invalidate();
        // Only version 8 and later return the new field; earlier versions return undefined.
        return m.version() >= 8 ? Value(m.clipObject(*o)) : Value();
    });

    // The getter yields undefined on any object without a text field. When set is null the
    // property gets an empty setter. The setter also receives the display object, for write-back
    // and callbacks.
    auto prop = [&m, p](const char* name, std::function<Value(Machine&, EditText&)> get,
                        std::function<void(Machine&, EditText&, const Value&, DisplayObject&)> set) {
        m.addProperty(p, QLatin1String(name),
            [get](Machine& m, const Value& self, std::vector<Value>&) {
                EditText* t = FieldOf(m, self);
                return t ? get(m, *t) : Value();
            },
            set ? NativeFn([set](Machine& m, const Value& self, std::vector<Value>& args) {
                DisplayObject* d = m.clipOf(self);
                if (d && d->editText)
                    set(m, *d->editText, Arg(args, 0), *d);
                return Value();
            })
                : NativeFn());
    };
    auto boolProp = [&](const char* name, bool EditText::*member) {
        prop(name, [member](Machine&, EditText& t) { return Value(t.*member); },
             [member](Machine& m, EditText& t, const Value& v, DisplayObject&) {
                 t.*member = m.toBool(v);
                 t.invalidate();
             });
    };
    auto colorProp = [&](const char* name, std::uint32_t EditText::*member) {
        prop(name, [member](Machine&, EditText& t) { return Value(double(t.*member)); },
             [member](Machine& m, EditText& t, const Value& v, DisplayObject&) { t.*member = std::uint32_t(m.toInt32(v)) & 0xFFFFFF; });
    };

    // Assigning text also writes the bound variable at once.
    prop("text", [](Machine&, EditText& t) { return Value(t.text()); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject& d) {
             t.setText(m.toString(v));
             WriteBack(m, d);
         });
    prop("htmlText", [](Machine&, EditText& t) { return Value(t.htmlText()); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject& d) {
             // The sheet as it is now applies to the new text.
             if (t.styleSheetObject)
                 t.setStyles(StylesOfSheet(Value(std::static_pointer_cast<Object>(t.styleSheetObject))), false);
             t.setHtmlText(m.toString(v));
             WriteBack(m, d);
         });
    // Only the flag changes; the current text is not re-parsed.
    prop("html", [](Machine&, EditText& t) { return Value(t.html); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) { t.html = m.toBool(v); });
    // The getter reads the color at position 0, or 0 when it is unset. The setter applies the
    // color to all current text and also makes it the format for new text.
    prop("textColor", [](Machine&, EditText& t) { return Value(double(t.formatAt(0, 0).color.value_or(0))); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             TextFormat f;
             f.color = std::uint32_t(m.toInt32(v)) & 0xFFFFFF;
             t.setFormat(0, int(t.text().size()), f);
             t.setNewFormat(f);
             t.invalidate();
         });
    boolProp("background", &EditText::background);
    boolProp("border", &EditText::border);
    colorProp("backgroundColor", &EditText::backgroundColor);
    colorProp("borderColor", &EditText::borderColor);
    boolProp("wordWrap", &EditText::wordWrap);
    boolProp("multiline", &EditText::multiline);
    boolProp("embedFonts", &EditText::embedFonts);
    boolProp("selectable", &EditText::selectable);
    boolProp("password", &EditText::password);
    boolProp("condenseWhite", &EditText::condenseWhite);
    prop("autoSize", [](Machine&, EditText& t) {
        static const char* const names[] = {"none", "left", "center", "right"};
        return Value(QLatin1String(names[std::clamp(t.autoSize, 0, 3)]));
    }, [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
        // true means "left"; false and unknown words mean "none".
        int mode = 0;
        // The type check comes first because a boolean converted to a string would not match any
        // mode name.
        if (v.type == Value::Bool)
            mode = v.b ? 1 : 0;
        else {
            const QString s = m.toString(v).toLower();
            mode = s == QLatin1String("left") ? 1 : s == QLatin1String("center") ? 2 : s == QLatin1String("right") ? 3 : 0;
        }
        if (t.autoSize != 0 && mode == 0)
            t.bounds = t.shownBounds();  // the box stays where autoSize left it
        t.autoSize = mode;
        t.invalidate();
    });
    // Case-insensitive; words other than "input" and "dynamic" are ignored.
    prop("type", [](Machine&, EditText& t) { return Value(t.input ? QStringLiteral("input") : QStringLiteral("dynamic")); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             const QString s = m.toString(v).toLower();
             if (s == QLatin1String("input"))
                 t.input = true;
             else if (s == QLatin1String("dynamic"))
                 t.input = false;
         });
    prop("variable", [](Machine&, EditText& t) { return t.variable.isEmpty() ? Value::null() : Value(t.variable); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             // Null or undefined unbinds the field. Clearing boundKnown makes the next sync treat
             // the variable as newly bound, so an undefined variable is filled from the field's
             // text.
             t.variable = v.isNullish() ? QString() : m.toString(v);
             t.boundKnown = false;
         });
    prop("restrict", [](Machine&, EditText& t) { return t.restrict.isNull() ? Value::null() : Value(t.restrict); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) { t.restrict = v.isNullish() ? QString() : m.toString(v); });
    prop("maxChars", [](Machine&, EditText& t) { return t.maxChars > 0 ? Value(double(t.maxChars)) : Value::null(); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) { t.maxChars = v.isNullish() ? 0 : Clamp(m, v, 0, EditText::kMaxChars); });
    prop("length", [](Machine&, EditText& t) { return Value(double(t.text().size())); }, nullptr);
    // The size is rounded in internal units, then divided by 20, e.g. 1234.6 gives 1235 / 20 =
    // 61.75.
    prop("textWidth", [](Machine&, EditText& t) { return Value(std::round(t.textWidth()) / 20.0); }, nullptr);
    prop("textHeight", [](Machine&, EditText& t) { return Value(std::round(t.textHeight()) / 20.0); }, nullptr);
    prop("scroll", [](Machine&, EditText& t) { return Value(double(t.scroll)); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject& d) {
             // The value is clamped to 1..maxScroll, so with maxScroll 4 a value of 10 gives 4.
             // onScroller fires only when the value actually changes.
             const int s = Clamp(m, v, 1, t.maxScroll());
             if (s != t.scroll) {
                 t.scroll = s;
                 t.invalidate();
                 m.callMethod(Value(m.clipObject(d)), QStringLiteral("onScroller"), {Value(m.clipObject(d))});
             }
         });
    prop("maxscroll", [](Machine&, EditText& t) { return Value(double(t.maxScroll())); }, nullptr);
    prop("bottomScroll", [](Machine&, EditText& t) { return Value(double(t.bottomScroll())); }, nullptr);
    prop("hscroll", [](Machine&, EditText& t) { return Value(t.hscroll); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) { t.hscroll = Clamp(m, v, 0, t.maxHScroll()); });
    prop("maxhscroll", [](Machine&, EditText& t) { return Value(double(t.maxHScroll())); }, nullptr);
    // Anti-aliasing of embedded text: names other than the player's own leave the setting as it was.
    prop("antiAliasType",
         [](Machine&, EditText& t) { return Value(t.rendering.advanced ? QStringLiteral("advanced") : QStringLiteral("normal")); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             const QString s = m.toString(v);
             if (s == QLatin1String("advanced") || s == QLatin1String("normal"))
                 t.rendering.advanced = s == QLatin1String("advanced");
         });
    prop("gridFitType",
         [](Machine&, EditText& t) {
             using geom::GridFit;
             const GridFit g = t.rendering.gridFit;
             // Any value other than None or Subpixel reads back as "pixel".
             return Value(g == GridFit::None ? QStringLiteral("none") : g == GridFit::Subpixel ? QStringLiteral("subpixel") : QStringLiteral("pixel"));
         },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             const QString s = m.toString(v);
             // The comparison is case-sensitive, unlike type and autoSize; other words leave the
             // setting as it was.
             if (s == QLatin1String("none"))
                 t.rendering.gridFit = geom::GridFit::None;
             else if (s == QLatin1String("pixel"))
                 t.rendering.gridFit = geom::GridFit::Pixel;
             else if (s == QLatin1String("subpixel"))
                 t.rendering.gridFit = geom::GridFit::Subpixel;
         });
    prop("thickness", [](Machine&, EditText& t) { return Value(double(t.rendering.thickness)); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             t.rendering.thickness = geom::TextRendering::ClampThickness(m.toNumber(v));
         });
    prop("sharpness", [](Machine&, EditText& t) { return Value(double(t.rendering.sharpness)); },
         [](Machine& m, EditText& t, const Value& v, DisplayObject&) {
             t.rendering.sharpness = geom::TextRendering::ClampSharpness(m.toNumber(v));
         });
    prop("styleSheet",
         [](Machine&, EditText& t) {
             return t.styleSheetObject ? Value(std::static_pointer_cast<Object>(t.styleSheetObject)) : Value();
         },
         [](Machine&, EditText& t, const Value& v, DisplayObject&) {
             // Styles are recomputed and applied on every assignment, whether or not the value
             // itself is kept.
             auto styles = StylesOfSheet(v);
             // Any object but a clip is kept and read back; only a StyleSheet styles the text.
             const bool keep = v.isObject() && v.o->kind != Kind::Clip;
             t.styleSheetObject = keep ? std::static_pointer_cast<player::ScriptObject>(v.o) : nullptr;
             t.setStyles(std::move(styles));
         });

    m.method(p, QStringLiteral("getDepth"), [](Machine& m, const Value& self, std::vector<Value>&) {
        DisplayObject* d = m.clipOf(self);
        // Objects below the offset report negative depths, e.g. 100 gives -16284.
        return d ? Value(double(d->depth - 16384)) : Value();
    });
    m.method(p, QStringLiteral("removeTextField"), [](Machine& m, const Value& self, std::vector<Value>&) {
        // Objects below depth 16384 are never removed this way.
        if (DisplayObject* d = m.clipOf(self); d && d->depth >= 16384)
            m.player().removeObject(*d);
        return Value();
    });
    m.method(p, QStringLiteral("getTextFormat"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        EditText* t = FieldOf(m, self);
        if (!t)
            return Value();
        // No arguments describe the whole text, one index b describes [b, b+1), and two describe
        // [b, e) with e at least b. For "hello", getTextFormat(9) clamps to the empty range [5,
        // 5).
        const int n = int(t->text().size());
        int b = 0, e = n;
        if (args.size() == 1) {
            b = Clamp(m, args[0], 0, n);
            e = std::min(n, b + 1);
        } else if (args.size() >= 2) {
            b = Clamp(m, args[0], 0, n);
            e = Clamp(m, args[1], b, n);
        }
        return FormatToObject(m, t->formatAt(b, e));
    });
    m.method(p, QStringLiteral("setTextFormat"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        EditText* t = FieldOf(m, self);
        if (!t || args.empty())
            return Value();
        // The forms are (format) for the whole text, (index, format) for one character, and
        // (begin, end, format) for a range. Indexes are clamped to the text length, and end is
        // kept at least begin.
        const int n = int(t->text().size());
        if (args.size() == 1)
            t->setFormat(0, n, FormatFromObject(m, args[0]));
        else if (args.size() == 2) {
            const int b = Clamp(m, args[0], 0, n);
            t->setFormat(b, b + 1, FormatFromObject(m, args[1]));
        } else {
            const int b = Clamp(m, args[0], 0, n);
            t->setFormat(b, Clamp(m, args[1], b, n), FormatFromObject(m, args[2]));
        }
        return Value();
    });
    m.method(p, QStringLiteral("getNewTextFormat"), [](Machine& m, const Value& self, std::vector<Value>&) {
        EditText* t = FieldOf(m, self);
        return t ? FormatToObject(m, t->newFormat()) : Value();
    });
    m.method(p, QStringLiteral("setNewTextFormat"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (EditText* t = FieldOf(m, self))
            t->setNewFormat(FormatFromObject(m, Arg(args, 0)));
        return Value();
    });
    m.method(p, QStringLiteral("replaceSel"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = m.clipOf(self);
        if (!d || !d->editText)
            return Value();
        EditText& t = *d->editText;
        // The selection may run either way and is normalized before the replacement. The caret
        // then ends up after the inserted text: a selection of 5..2 replaced by "ab" leaves both
        // ends at 4.
        const int b = std::min(t.selBegin, t.selEnd), e = std::max(t.selBegin, t.selEnd);
        const QString add = m.toString(Arg(args, 0));
        t.replace(b, e, add, &t.newFormat());
        t.selBegin = t.selEnd = b + int(add.size());
        WriteBack(m, *d);
        return Value();
    });
    m.method(p, QStringLiteral("replaceText"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        DisplayObject* d = m.clipOf(self);
        if (!d || !d->editText || args.size() < 3)
            return Value();
        EditText& t = *d->editText;
        const int n = int(t.text().size());
        const int b = Clamp(m, args[0], 0, n);
        // The text is inserted with the new-text format, and the selection is left as it was.
        t.replace(b, Clamp(m, args[1], b, n), m.toString(args[2]), &t.newFormat());
        WriteBack(m, *d);
        return Value();
    });
    // Listeners (onChanged, onScroller) as on any broadcaster.
    const Value bc = m.get(Value(m.global), QStringLiteral("AsBroadcaster"));
    // Only addListener and removeListener are copied. If AsBroadcaster lacks one, that method is
    // simply absent from TextField.
    for (const char* name : {"addListener", "removeListener"}) {
        const Value fn = m.get(bc, QLatin1String(name));
        if (fn.isObject())
            m.constant(p, QLatin1String(name), fn, DontEnum);
    }
    ObjectPtr ctor = m.get(Value(m.global), QStringLiteral("TextField")).o;
    if (ctor)
        m.method(ctor, QStringLiteral("getFontList"), [](Machine& m, const Value&, std::vector<Value>&) {
            std::vector<Value> names;
            for (const QString& f : QFontDatabase::families())
                names.push_back(Value(f));
            return Value(ObjectPtr(m.newArray(std::move(names))));
        });

    // TextFormat(font, size, color, bold, italic, underline, url, target, align, leftMargin,
    // rightMargin, indent, leading): every member starts as null.
    ObjectPtr fp = m.newObject();
    m.defineClass(QStringLiteral("TextFormat"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        static const char* const order[] = {"font", "size", "color", "bold", "italic", "underline", "url", "target", "align",
                                            "leftMargin", "rightMargin", "indent", "leading"};
        for (const char* k : {"align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic", "kerning", "leading",
                              "leftMargin", "letterSpacing", "rightMargin", "size", "tabStops", "target", "underline", "url"})
            m.set(self, QLatin1String(k), Value::null());
        // Arguments past the thirteenth are ignored, and undefined ones leave their member null,
        // so TextFormat(undefined, 12) sets only size.
        for (std::size_t i = 0; i < args.size() && i < 13; ++i)
            if (!args[i].isUndefined())
                m.set(self, QLatin1String(order[i]), args[i]);
        return Value();
    }, fp);
    // Measures text in a throwaway field that is not on stage, styled by the receiver's members.
    // Wrapping is off unless a width is given.
    m.method(fp, QStringLiteral("getTextExtent"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        static const movie::EditTextChar def = [] {
            movie::EditTextChar d(0, 0, QByteArray());
            d.readOnly = true;
            d.bounds = QRectF(0, 0, 100000, 100000);
            return d;
        }();
        EditText t(def, m.player().movie());
        TextFormat f = FormatFromObject(m, self);
        t.setNewFormat(f);
        const Value width = Arg(args, 1);
        if (!width.isNullish()) {
            t.wordWrap = true;
            // The width is clamped to 0..100000, then the box is set to width * 20 + 80, e.g.
            // width 100 gives 2080.
            t.bounds.setWidth(std::clamp(m.toNumber(width), 0.0, 100000.0) * 20 + 80);
        }
        t.setText(m.toString(Arg(args, 0)));
        ObjectPtr o = m.newObject();
        const double w = std::round(t.textWidth()) / 20.0, h = std::round(t.textHeight()) / 20.0;
        const auto& lines = t.lines();
        m.set(Value(o), QStringLiteral("width"), Value(w));
        m.set(Value(o), QStringLiteral("height"), Value(h));
        // The field sizes add 4 to the measured sizes. Ascent and descent come from the first line
        // only and are 0 when there are no lines.
        m.set(Value(o), QStringLiteral("textFieldWidth"), Value(w + 4));
        m.set(Value(o), QStringLiteral("textFieldHeight"), Value(h + 4));
        m.set(Value(o), QStringLiteral("ascent"), Value(lines.empty() ? 0.0 : std::round(lines[0].ascent) / 20.0));
        m.set(Value(o), QStringLiteral("descent"), Value(lines.empty() ? 0.0 : std::round(lines[0].descent) / 20.0));
        return Value(o);
    });

    InstallStyleSheet(m);

    // Selection: the focus and the selected range of the focused field.
    ObjectPtr sel = m.newObject();
    m.selectionObject = sel;
    m.constant(m.global, QStringLiteral("Selection"), Value(sel), DontEnum);
    // focused requires a text field, while anyFocus accepts any object; both treat a removed
    // object as no focus.
    auto focused = [](Machine& m) -> DisplayObject* {
        auto f = m.player().focus.lock();
        return f && !f->removed && f->editText ? f.get() : nullptr;
    };
    auto anyFocus = [](Machine& m) -> DisplayObject* {
        auto f = m.player().focus.lock();
        return f && !f->removed ? f.get() : nullptr;
    };
    m.method(sel, QStringLiteral("getFocus"), [anyFocus](Machine& m, const Value&, std::vector<Value>&) {
        DisplayObject* d = anyFocus(m);
        return d ? Value(m.targetPath(*d)) : Value::null();
    });
    m.method(sel, QStringLiteral("setFocus"), [](Machine& m, const Value&, std::vector<Value>& args) {
        DisplayObject* d = nullptr;
        const Value a = Arg(args, 0);
        // A string is resolved as a path with no base timeline.
        if (a.isString())
            d = m.resolvePath(a.s, nullptr);
        else
            d = m.clipOf(a);
        // A clip takes the focus only as a button would: with button handlers or focusEnabled.
        if (d && d->isSprite() && !m.isButtonClip(*d) && !m.toBool(m.get(Value(m.clipObject(*d)), QStringLiteral("focusEnabled"))))
            return Value(false);
        // A value that names nothing returns false and leaves the focus alone. Null or undefined
        // clears the focus, and also returns false.
        if (!d && !a.isNullish())
            return Value(false);
        m.player().setFocus(d);
        return Value(d != nullptr);
    });
    m.method(sel, QStringLiteral("getBeginIndex"), [focused](Machine& m, const Value&, std::vector<Value>&) {
        DisplayObject* d = focused(m);
        // With no focused text field these return -1. Begin and end are the lower and higher ends;
        // the caret is selEnd as stored.
        return Value(d ? double(std::min(d->editText->selBegin, d->editText->selEnd)) : -1.0);
    });
    m.method(sel, QStringLiteral("getEndIndex"), [focused](Machine& m, const Value&, std::vector<Value>&) {
        DisplayObject* d = focused(m);
        return Value(d ? double(std::max(d->editText->selBegin, d->editText->selEnd)) : -1.0);
    });
    m.method(sel, QStringLiteral("getCaretIndex"), [focused](Machine& m, const Value&, std::vector<Value>&) {
        DisplayObject* d = focused(m);
        return Value(d ? double(d->editText->selEnd) : -1.0);
    });
    m.method(sel, QStringLiteral("setSelection"), [focused](Machine& m, const Value&, std::vector<Value>& args) {
        if (DisplayObject* d = focused(m)) {
            const int n = int(d->editText->text().size());
            // Each end is clamped separately, so setSelection(8, 2) on a five-character text
            // stores begin 5 and end 2, reversed.
            d->editText->selBegin = Clamp(m, Arg(args, 0), 0, n);
            d->editText->selEnd = Clamp(m, Arg(args, 1), 0, n);
        }
        return Value();
    });
    for (const char* name : {"addListener", "removeListener", "broadcastMessage"}) {
        const Value fn = m.get(bc, QLatin1String(name));
        if (fn.isObject())
            m.constant(sel, QLatin1String(name), fn, DontEnum);
    }
    // Selection starts with an empty listener array. TextField objects get none here, and
    // textChanged broadcasts only when a field has one.
    m.set(Value(sel), QStringLiteral("_listeners"), Value(ObjectPtr(m.newArray())));
}

}  // namespace Builtins

// Exposes FormatToObject outside the anonymous namespace, with the same result.
Value TextFormatToObject(Machine& m, const TextFormat& f)
{
    return FormatToObject(m, f);
}

}  // namespace flash::avm1
