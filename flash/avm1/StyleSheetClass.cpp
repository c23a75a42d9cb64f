// TextField.StyleSheet: CSS rules kept as named property lists, turned into text formats for the
// fields that use the sheet.
#include "flash/avm1/Builtins.h"
#include "flash/avm1/StyleSheet.h"
#include "flash/player/EditText.h"

#include <cmath>

namespace flash::avm1 {

using player::TextFormat;
using namespace Builtins;

namespace {

// Attached by the constructor; rules feed the text formats of fields, while objects hold the
// copies getStyle returns, both keyed by style name and updated together by parseCSS, setStyle and
// clear.
struct SheetNative : NativeData {
    CssRules rules;
    // The style objects as given, values keeping their types; getStyle hands out copies.
    std::vector<std::pair<QString, ObjectPtr>> objects;
};

// Null for non-objects and for objects whose native data is not a sheet, so sheet methods called
// on other objects do nothing.
SheetNative* SheetOf(const Value& v)
{
    return v.isObject() ? dynamic_cast<SheetNative*>(v.o->native.get()) : nullptr;
}

// "font-family" -> "fontFamily".
QString CamelCase(const QString& name)
{
    // Hyphens are dropped and the following character uppercased; repeated hyphens act as one,
    // e.g. "margin--left" gives "marginLeft", and a trailing hyphen vanishes.
    QString out;
    bool upper = false;
    for (QChar c : name) {
        if (c == QLatin1Char('-')) {
            upper = true;
            continue;
        }
        out += upper ? c.toUpper() : c;
        upper = false;
    }
    return out;
}

// Enough for any real sheet; keeps lookups cheap against hostile ones.
constexpr std::size_t kMaxRules = 4096;

// An existing name is replaced in place and keeps its position; a new name is appended only below
// kMaxRules and otherwise dropped without notice.
void SetRule(CssRules& rules, const QString& name, CssProperties props)
{
    for (auto& [n, p] : rules)
        if (n == name) {
            p = std::move(props);
            return;
        }
    if (rules.size() < kMaxRules)
        rules.emplace_back(name, std::move(props));
}

// Reads a number with an optional case-insensitive px or pt suffix, e.g. " 12PX " gives 12;
// unparseable or non-finite text gives NaN, and results are clamped to ±10000.
double Leading(const QString& v)
{
    bool ok = false;
    QString s = v.trimmed();
    if (s.endsWith(QLatin1String("px"), Qt::CaseInsensitive) || s.endsWith(QLatin1String("pt"), Qt::CaseInsensitive))
        s.chop(2);
    const double d = s.toDouble(&ok);
    return ok && std::isfinite(d) ? std::clamp(d, -10000.0, 10000.0) : NAN;
}

// A style object's enumerable properties as CSS declarations.
CssProperties PropertiesOf(Machine& m, const ObjectPtr& style)
{
    CssProperties props;
    // Non-enumerable properties are skipped and values are stringified, so a numeric 12 becomes
    // "12".
    for (auto it = style->props.begin(); it != style->props.end(); ++it)
        if (!(it->flags & DontEnum))
            props.emplace_back(it->name, m.toString(it->value));
    return props;
}

ObjectPtr ShallowCopy(Machine& m, const ObjectPtr& from)
{
    // Only enumerable properties are copied and nested objects stay shared; a null source yields
    // an empty object.
    ObjectPtr o = m.newObject();
    if (from)
        for (auto it = from->props.begin(); it != from->props.end(); ++it)
            if (!(it->flags & DontEnum))
                m.set(Value(o), it->name, it->value);
    return o;
}

void KeepObject(SheetNative& s, const QString& name, ObjectPtr o)
{
    // Same replace-in-place and kMaxRules cap as SetRule, applied to the kept objects.
    for (auto& [n, kept] : s.objects)
        if (n == name) {
            kept = std::move(o);
            return;
        }
    if (s.objects.size() < kMaxRules)
        s.objects.emplace_back(name, std::move(o));
}

// Rules read from CSS text: their values are strings.
void MergeParsed(Machine& m, SheetNative& s, CssRules& parsed)
{
    for (auto& [name, props] : parsed) {
        // Each parsed rule gets a fresh object with string values; it is built before props is
        // moved into the rules on the next lines.
        ObjectPtr o = m.newObject();
        for (const auto& [k, v] : props)
            m.set(Value(o), k, Value(v));
        KeepObject(s, name, std::move(o));
        SetRule(s.rules, name, std::move(props));
    }
}

}  // namespace

bool ParseCss(const QString& css, CssRules& out)
{
    // Rules collect in a local list so that out stays untouched when parsing fails partway.
    CssRules rules;
    int i = 0;
    const int n = int(css.size());
    // Skips whitespace and comments between rules; an unterminated comment consumes the rest of
    // the input.
    auto skipSpaceAndComments = [&] {
        for (;;) {
            while (i < n && css[i].isSpace())
                ++i;
            if (i + 1 < n && css[i] == QLatin1Char('/') && css[i + 1] == QLatin1Char('*')) {
                const int end = int(css.indexOf(QLatin1String("*/"), i + 2));
                i = end < 0 ? n : end + 2;
                continue;
            }
            return;
        }
    };
    // One pass, so that hostile sheets full of comments stay linear.
    auto stripComments = [](const QString& s) {
        QString out;
        out.reserve(s.size());
        // Each comment is found once and skipped to its closing marker; an unterminated comment
        // drops the rest of the text.
        for (int k = 0; k < int(s.size());) {
            const int c = int(s.indexOf(QLatin1String("/*"), k));
            if (c < 0) {
                out += QStringView(s).mid(k);
                break;
            }
            out += QStringView(s).mid(k, c - k);
            const int e = int(s.indexOf(QLatin1String("*/"), c + 2));
            k = e < 0 ? int(s.size()) : e + 2;
        }
        return out;
    };
    for (;;) {
        skipSpaceAndComments();
        if (i >= n)
            break;
        // The selector runs up to the next brace; trailing text with no block fails the whole
        // parse.
        const int open = int(css.indexOf(QLatin1Char('{'), i));
        if (open < 0)
            return false;  // a selector without a block
        const QString selectorText = stripComments(css.mid(i, open - i));
        // A block ends at the first closing brace, so nested braces are rejected by the check
        // below.
        const int close = int(css.indexOf(QLatin1Char('}'), open + 1));
        if (close < 0)
            return false;
        const QString body = stripComments(css.mid(open + 1, close - open - 1));
        if (body.contains(QLatin1Char('{')) || selectorText.contains(QLatin1Char('}')))
            return false;
        i = close + 1;
        CssProperties props;
        // Declarations are split on semicolons and empty ones such as a trailing ";" are skipped,
        // but one without a colon or with an empty name fails the parse.
        for (const QString& decl : body.split(QLatin1Char(';'))) {
            if (decl.trimmed().isEmpty())
                continue;
            const int colon = int(decl.indexOf(QLatin1Char(':')));
            if (colon < 0)
                return false;
            const QString name = decl.left(colon).trimmed();
            if (name.isEmpty())
                return false;
            QString value = decl.mid(colon + 1).trimmed();
            // A value wrapped in matching quotes loses them, so 'Arial' becomes Arial; mismatched
            // quotes are kept.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) && value.endsWith(value[0]))
                value = value.mid(1, value.size() - 2);
            props.emplace_back(CamelCase(name), value);
        }
        // Each comma-separated selector gets its own copy of the declarations, so "h1, h2
        // {color:#F00}" makes rules h1 and h2; an empty selector such as in "h1," fails.
        for (const QString& sel : selectorText.split(QLatin1Char(','))) {
            const QString s = sel.trimmed();
            if (s.isEmpty())
                return false;
            SetRule(rules, s, props);
        }
    }
    // Merging happens only once the whole text has parsed; a repeated name replaces the earlier
    // rule, within the text and against out alike.
    for (auto& [name, props] : rules)
        SetRule(out, name, std::move(props));
    return true;
}

player::TextStyle StyleFromProperties(const CssProperties& props)
{
    player::TextStyle st;
    TextFormat& f = st.format;
    // Declarations apply in order, so a later one for the same property wins; unknown names are
    // ignored.
    for (const auto& [name, value] : props) {
        const QString v = value.trimmed();
        const QString lower = v.toLower();
        if (name == QLatin1String("color")) {
            QString hex = v;
            if (hex.startsWith(QLatin1Char('#')))
                hex.remove(0, 1);
            bool ok = false;
            // Only a leading '#' with valid hex sets the color, e.g. "#FF0000" gives 0xFF0000;
            // "FF0000" alone is ignored.
            const uint c = hex.toUInt(&ok, 16);
            if (ok && v.startsWith(QLatin1Char('#')))
                f.color = c & 0xFFFFFF;
        } else if (name == QLatin1String("display")) {
            // Any other display value leaves the default unchanged.
            if (lower == QLatin1String("block") || lower == QLatin1String("inline") || lower == QLatin1String("none"))
                st.display = lower;
        } else if (name == QLatin1String("fontFamily")) {
            f.font = v;
        } else if (name == QLatin1String("fontSize")) {
            // The size must be positive and is capped at 2000.
            if (const double d = Leading(v); std::isfinite(d) && d > 0)
                f.size = std::min(d, 2000.0);
        } else if (name == QLatin1String("fontStyle")) {
            if (lower == QLatin1String("italic"))
                f.italic = true;
            else if (lower == QLatin1String("normal"))
                f.italic = false;
        } else if (name == QLatin1String("fontWeight")) {
            if (lower == QLatin1String("bold"))
                f.bold = true;
            else if (lower == QLatin1String("normal"))
                f.bold = false;
        } else if (name == QLatin1String("kerning")) {
            // Any value other than "true" turns kerning off.
            f.kerning = lower == QLatin1String("true");
        } else if (name == QLatin1String("leading")) {
            if (const double d = Leading(v); std::isfinite(d))
                f.leading = d;
        } else if (name == QLatin1String("letterSpacing")) {
            if (const double d = Leading(v); std::isfinite(d))
                f.letterSpacing = d;
        } else if (name == QLatin1String("marginLeft")) {
            if (const double d = Leading(v); std::isfinite(d))
                f.leftMargin = d;
        } else if (name == QLatin1String("marginRight")) {
            if (const double d = Leading(v); std::isfinite(d))
                f.rightMargin = d;
        } else if (name == QLatin1String("textAlign")) {
            // Alignments map to codes 0 to 3; unknown values leave the alignment unchanged.
            if (lower == QLatin1String("left"))
                f.align = 0;
            else if (lower == QLatin1String("right"))
                f.align = 1;
            else if (lower == QLatin1String("center"))
                f.align = 2;
            else if (lower == QLatin1String("justify"))
                f.align = 3;
        } else if (name == QLatin1String("textDecoration")) {
            if (lower == QLatin1String("underline"))
                f.underline = true;
            else if (lower == QLatin1String("none"))
                f.underline = false;
        } else if (name == QLatin1String("textIndent")) {
            if (const double d = Leading(v); std::isfinite(d))
                f.indent = d;
        }
    }
    return st;
}

std::shared_ptr<const player::TextStyles> StylesOfSheet(const Value& sheet)
{
    const SheetNative* s = SheetOf(sheet);
    if (!s)
        return nullptr;
    // A new list is built on every call in rule order, so later changes to the sheet do not alter
    // a list already returned.
    auto out = std::make_shared<player::TextStyles>();
    for (const auto& [name, props] : s->rules)
        out->emplace_back(name, StyleFromProperties(props));
    return out;
}

void InstallStyleSheet(Machine& m)
{
    ObjectPtr p = m.newObject();
    auto ctor = m.defineClass(QStringLiteral("StyleSheet"), [](Machine&, const Value& self, std::vector<Value>&) {
        // A this that is not an object gets no native data, so the sheet methods then do nothing
        // on it.
        if (self.isObject())
            self.o->native = std::make_shared<SheetNative>();
        return Value();
    }, p);
    // The class lives on TextField, not in the global scope.
    const Value textField = m.get(Value(m.global), QStringLiteral("TextField"));
    // StyleSheet is reachable only if TextField is already a global object, which is why the
    // installer must run after TextField.
    if (textField.isObject())
        m.set(textField, QStringLiteral("StyleSheet"), Value(ObjectPtr(ctor)));

    // Shared by parseCSS and parse; a non-sheet this or malformed CSS returns false and leaves the
    // sheet unchanged.
    const auto parseCss = [](Machine& m, const Value& self, std::vector<Value>& args) {
        SheetNative* s = SheetOf(self);
        if (!s)
            return Value(false);
        CssRules parsed;
        if (!ParseCss(m.toString(Arg(args, 0)), parsed))
            return Value(false);
        MergeParsed(m, *s, parsed);
        return Value(true);
    };
    m.method(p, QStringLiteral("parseCSS"), parseCss);
    m.method(p, QStringLiteral("parse"), parseCss);
    m.method(p, QStringLiteral("setStyle"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        SheetNative* s = SheetOf(self);
        if (!s)
            return Value();
        const QString name = m.toString(Arg(args, 0));
        const Value style = Arg(args, 1);
        if (!style.isObject()) {
            // Anything but an object removes the style.
            std::erase_if(s->rules, [&](const auto& r) { return r.first == name; });
            std::erase_if(s->objects, [&](const auto& r) { return r.first == name; });
            return Value();
        }
        // A copy is kept so that later changes to the caller's object reach neither getStyle nor
        // the rules.
        KeepObject(*s, name, ShallowCopy(m, style.o));
        SetRule(s->rules, name, PropertiesOf(m, style.o));
        return Value();
    });
    m.method(p, QStringLiteral("getStyle"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        SheetNative* s = SheetOf(self);
        if (!s)
            return Value();
        const QString name = m.toString(Arg(args, 0));
        // Looks up the kept objects, not the rules; an unknown name gives null.
        for (const auto& [n, o] : s->objects)
            if (n == name)
                return Value(ShallowCopy(m, o));  // a copy: changing it leaves the sheet as it is
        return Value::null();
    });
    m.method(p, QStringLiteral("getStyleNames"), [](Machine& m, const Value& self, std::vector<Value>&) {
        std::vector<Value> names;
        // Names come in rule order; a non-sheet this gives an empty array.
        if (SheetNative* s = SheetOf(self))
            for (const auto& r : s->rules)
                names.emplace_back(r.first);
        return Value(ObjectPtr(m.newArray(std::move(names))));
    });
    m.method(p, QStringLiteral("clear"), [](Machine&, const Value& self, std::vector<Value>&) {
        if (SheetNative* s = SheetOf(self)) {
            s->rules.clear();
            s->objects.clear();
        }
        return Value();
    });
    m.method(p, QStringLiteral("transform"), [](Machine& m, const Value&, std::vector<Value>& args) {
        const Value style = Arg(args, 0);
        if (!style.isObject())
            return Value::null();
        // this is not used: any object is converted through the same property mapping, and a
        // non-object gives null.
        return TextFormatToObject(m, StyleFromProperties(PropertiesOf(m, style.o)).format);
    });
    // Loading goes through LoadVars' loader, so the sheet arrives on a later frame through onData.
    m.method(p, QStringLiteral("load"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        // Needs a sheet and a URL argument.
        if (!SheetOf(self) || args.empty())
            return Value(false);
        // LoadVars.prototype.load is looked up at call time and called with the sheet as this; if
        // any step is missing the result is false, otherwise load's own result is returned.
        const Value loadVars = m.get(Value(m.global), QStringLiteral("LoadVars"));
        const Value proto = loadVars.isObject() ? m.get(loadVars, QStringLiteral("prototype")) : Value();
        const Value load = proto.isObject() ? m.get(proto, QStringLiteral("load")) : Value();
        if (!load.isObject())
            return Value(false);
        return m.call(load, self, {args[0]});
    });
    m.method(p, QStringLiteral("onData"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const Value src = Arg(args, 0);
        bool ok = false;
        // An undefined source counts as failure and leaves loaded unset; parseCSS is called as a
        // method, so a script override of it is used.
        if (!src.isUndefined()) {
            std::vector<Value> parseArgs{src};
            ok = m.toBool(m.callMethod(self, QStringLiteral("parseCSS"), parseArgs));
            m.set(self, QStringLiteral("loaded"), Value(ok));
        }
        // onLoad runs in every case, with the success flag.
        m.callMethod(self, QStringLiteral("onLoad"), {Value(ok)});
        return Value();
    });
}

}  // namespace flash::avm1
