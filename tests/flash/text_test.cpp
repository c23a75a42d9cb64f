// Text fields: layout and wrapping, the HTML subset with bad mark-up, variable binding across
// clips, device fonts that are not installed, and hostile text and fonts.
#include "flash/avm1/StyleSheet.h"
#include "flash/host/FlashControl.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "flash/movie/Text.h"
#include "flash/player/DeviceFonts.h"
#include "flash/player/EditText.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <array>
#include <map>
#include <gtest/gtest.h>

using namespace tessaly::test;
using flash::player::EditText;
using flash::player::TextFormat;
using P = ActionWriter::Push;

namespace {

// Tag codes for the hand-built movies. Each goes to w.tag together with a body built here or by
// DoAction.
constexpr int kDoAction = 12, kDefineSprite = 39, kDefineEditText = 37, kDefineFont2 = 48, kPlaceObject2 = 26;
// AVM1 action codes for the test scripts. Each op pops what was pushed before it, so SetMember
// needs the object, the name and the value pushed in that order.
enum : int { GetVariable = 0x1C, SetVariable = 0x1D, Trace = 0x26, GetMember = 0x4E, SetMember = 0x4F, Add2 = 0x47 };

// Settings for one DefineEditText tag. Coordinates are in twips (20 per pixel), so the default box
// of 2000 by 400 is 100 by 20 pixels. A default (null) text writes no initial text, while an empty
// non-null text still writes one.
struct FieldSpec {
    int id = 1;
    int x0 = 0, y0 = 0, x1 = 2000, y1 = 400;  // twips
    bool wordWrap = false, multiline = false, border = false, html = false, useOutlines = false;
    int fontId = 0, height = 240;
    QByteArray variable, text;
};

// Writes the tag body in this order: id, bounds as a RECT, two flag bytes, an optional font id and
// height, the variable name, then the optional initial text. Both strings are NUL-terminated.
// Read-only is always set, so a field becomes editable only through script.
QByteArray DefineEditText(const FieldSpec& f)
{
    BitWriter w;
    w.u16(f.id);
    // All four RECT values share one bit width, the widest any coordinate needs, and that width is
    // stored in 5 bits. The values follow in the order x0, x1, y0, y1.
    const int bits = std::max({BitWriter::SBits(f.x0), BitWriter::SBits(f.x1), BitWriter::SBits(f.y0), BitWriter::SBits(f.y1)});
    w.ub(std::uint32_t(bits), 5);
    for (int v : {f.x0, f.x1, f.y0, f.y1})
        w.sb(v, bits);
    // The flag bytes start on a byte boundary after the bit-packed RECT.
    w.align();
    // f1 holds text, wrap, multiline, read-only and font; f2 holds border, HTML and outlines. No
    // other flag is ever set, so no colour, length or layout fields follow.
    int f1 = 0, f2 = 0;
    if (!f.text.isNull())
        f1 |= 0x80;
    if (f.wordWrap)
        f1 |= 0x40;
    if (f.multiline)
        f1 |= 0x20;
    f1 |= 0x08;  // read-only
    if (f.fontId)
        f1 |= 0x01;
    if (f.border)
        f2 |= 0x08;
    if (f.html)
        f2 |= 0x02;
    if (f.useOutlines)
        f2 |= 0x01;
    w.u8(f1);
    w.u8(f2);
    if (f.fontId) {
        w.u16(f.fontId);
        w.u16(f.height);
    }
    // The variable name is always written, even when empty, as a bare terminator.
    w.bytes(f.variable + '\0');
    if (!f.text.isNull())
        w.bytes(f.text + '\0');
    return w.data();
}

// DefineFont2 with `glyphs` square glyphs for the codes 'A'.. (wide codes), layout and a kerning
// table whose pairs may name codes the font lacks.
QByteArray DefineFont2(int id, const QByteArray& name, int glyphs, const std::vector<std::array<int, 3>>& kerning, int claimedKerning = -1)
{
    // Every glyph is the same 600 by 700 unit square, drawn upward from the baseline since
    // negative y is up. Only its shape record bytes are kept, so all glyphs can repeat them.
    ShapeBuilder square;
    square.style(1, 0).moveTo(0, -700).lineTo(600, -700).lineTo(600, 0).lineTo(0, 0).lineTo(0, -700);
    const QByteArray shape = square.shapeRecords();
    BitWriter w;
    w.u16(id);
    w.u8(0x80 | 0x08 | 0x04);  // layout, wide offsets, wide codes
    // A zero language byte, then the name as a length-prefixed string with no terminator.
    w.u8(0);
    w.u8(int(name.size()));
    w.bytes(name);
    w.u16(glyphs);
    // With wide offsets the table has one 4-byte entry per glyph plus one for the code table. The
    // first shape therefore starts 4*glyphs+4 bytes in; for example, 4 glyphs give 20.
    const std::uint32_t table = std::uint32_t(4 * glyphs + 4);
    for (int i = 0; i < glyphs; ++i)
        w.u32(table + std::uint32_t(i) * std::uint32_t(shape.size()));
    // The code-table offset points just past the last shape.
    w.u32(table + std::uint32_t(glyphs) * std::uint32_t(shape.size()));
    for (int i = 0; i < glyphs; ++i)
        w.bytes(shape);
    // Codes are 'A' plus the index, cut to 16 bits. With 65535 glyphs the last code is
    // 65+65534=65599, masked to 63, so codes run 65..65535 then 0..63 and skip only 64.
    for (int i = 0; i < glyphs; ++i)
        w.u16(('A' + i) & 0xFFFF);
    w.u16(900);  // ascent
    w.u16(200);  // descent
    w.u16(0);    // leading
    // Every glyph advances 700 units.
    for (int i = 0; i < glyphs; ++i)
        w.u16(700);
    // A RECT with zero bit width takes a single byte once aligned.
    for (int i = 0; i < glyphs; ++i)
        w.u8(0);  // empty bounds: nbits 0
    // The count may claim more records than are written, so a reader has to stop at the tag's end
    // rather than trust it.
    w.u16(claimedKerning >= 0 ? claimedKerning : int(kerning.size()));
    for (const auto& k : kerning) {
        w.u16(k[0]);
        w.u16(k[1]);
        // Adjustments are signed 16-bit, so masking writes a value such as -50 as its two's
        // complement.
        w.u16(k[2] & 0xFFFF);
    }
    return w.data();
}

// Builds a PlaceObject2 body that adds a character at a depth. The translation is in twips, so 200
// is 10 pixels. The optional instance name is what scripts use to reach the clip. No move flag is
// set.
QByteArray PlaceNamed(int character, int depth, const char* name = nullptr, double tx = 0, double ty = 0)
{
    BitWriter w;
    w.u8(0x02 | 0x04 | (name ? 0x20 : 0));
    w.u16(depth);
    w.u16(character);
    w.bytes(MatrixBytes(1, tx, ty));
    if (name)
        w.bytes(QByteArray(name) + '\0');
    return w.data();
}

// Definitions are kept in a function-static map keyed by width in twips, so a returned reference
// stays valid for the whole run. Because unique_ptr holds each one, its address stays fixed while
// the map grows. Height is 2000 twips (100 pixels).
const flash::movie::EditTextChar& PlainDefinition(double widthTwips)
{
    static std::map<double, std::unique_ptr<flash::movie::EditTextChar>> defs;
    auto& d = defs[widthTwips];
    if (!d) {
        // Id 1 and no tag bytes. Only bounds and readOnly are set, so the field starts with no
        // font, text or variable.
        d = std::make_unique<flash::movie::EditTextChar>(1, kDefineEditText, QByteArray());
        d->bounds = QRectF(0, 0, widthTwips, 2000);
        d->readOnly = true;
    }
    return *d;
}

// A one-frame movie with no content, used only as the movie that EditText constructors take.
std::shared_ptr<const flash::movie::Movie> EmptyMovie()
{
    SwfWriter w(100, 100, 12, 8);
    w.showFrame();
    return flash::movie::Movie::Load(w.finish());
}

// A movie played frame by frame with its trace lines collected.
struct Traced {
    std::unique_ptr<flash::host::Stepper> stepper;
    QStringList trace;
};

// Loads the movie and advances it `frames` times, or returns null if the bytes do not load. Traced
// lives on the heap, so the trace list address captured by the handler stays fixed when the
// pointer is returned. Later advances keep adding lines.
std::unique_ptr<Traced> PlayTraced(const QByteArray& swf, int frames)
{
    auto movie = flash::movie::Movie::Load(swf);
    if (!movie)
        return nullptr;
    auto t = std::make_unique<Traced>();
    t->stepper = std::make_unique<flash::host::Stepper>(movie);
    t->stepper->setTraceHandler([trace = &t->trace](const QString& line) { *trace << line; });
    for (int i = 0; i < frames; ++i)
        t->stepper->advance();
    return t;
}

// Counts pixels whose grey is below 128. The tests compare this count against thresholds, never
// against exact images.
int InkPixels(const QImage& image)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

}  // namespace

TEST(FlashText, WordWrapBreaksAtTheFieldsEdge)
{
    auto movie = EmptyMovie();
    ASSERT_TRUE(movie);
    // This is 100 pixels in twips. The checks allow lines to reach 40 twips (2 pixels) short of
    // the right edge, plus one twip of slack.
    const double width = 100 * 20;
    EditText t(PlainDefinition(width), *movie);
    t.wordWrap = true;
    t.setText(QStringLiteral("the quick brown fox jumps over the lazy dog again and again"));
    const auto& lines = t.lines();
    ASSERT_GT(lines.size(), 2u);
    for (const auto& l : lines) {
        EXPECT_LE(l.x + l.width, width - 40 + 1) << "a line runs past the field's right gutter";
        // Lines break between words: none starts with a space.
        EXPECT_NE(t.text().at(l.firstChar), QLatin1Char(' '));
    }
    // Every character is on exactly one line, in order.
    EXPECT_EQ(lines.front().firstChar, 0);
    // Each line starts where the previous one ends (endChar is exclusive), so no character is
    // dropped or repeated.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].firstChar, lines[i - 1].endChar);
    EXPECT_EQ(lines.back().endChar, t.text().size());
    // Without wrapping it is one line wider than the field.
    t.wordWrap = false;
    // wordWrap is set directly, so invalidate() is called before lines() is asked to lay out
    // again.
    t.invalidate();
    ASSERT_EQ(t.lines().size(), 1u);
    EXPECT_GT(t.textWidth(), width);
    // A word longer than the field breaks inside the word rather than overflowing.
    t.wordWrap = true;
    // Sixty 'W's with no space give no break between words, so every break has to fall inside the
    // word.
    t.setText(QString(60, QLatin1Char('W')));
    EXPECT_GT(t.lines().size(), 1u);
    for (const auto& l : t.lines())
        EXPECT_LE(l.x + l.width, width - 40 + 1);
}

TEST(FlashText, HtmlSubsetNestingAndBadMarkup)
{
    auto movie = EmptyMovie();
    ASSERT_TRUE(movie);
    struct Case {
        const char* html;
        const char* text;
    };
    // Each case maps markup to the text it must yield. Paragraphs, br and li end lines with "\r".
    // Unknown tags vanish but keep their content, and img leaves nothing. Named, decimal and hex
    // entities decode, while an unknown entity or a bare '&' stays literal. Stray closes are
    // ignored, and an unclosed tag at the end is dropped.
    const Case cases[] = {
        {"<p>a</p><p>b</p>", "a\rb"},
        {"<br/><br/>x", "\r\rx"},
        {"a<br>b", "a\rb"},
        {"<b>bold<i>both</b>after", "boldbothafter"},
        {"<blink>x</blink><unknown attr='1'>y", "xy"},
        {"&lt;&amp;&#65;&#x42;&quot;&bogus;&", "<&AB\"&bogus;&"},
        {"<font color='#ff0000'>red", "red"},
        {"</b></font>stray closes", "stray closes"},
        {"ends in <b", "ends in "},
        {"<li>one</li><li>two</li>", "one\rtwo"},
        {"<textformat leading='4'><p align='center'>c</p></textformat>", "c"},
        {"<img src='x.png'>after", "after"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh field, so formats cannot carry over from one case to the next.
        EditText t(PlainDefinition(4000), *movie);
        t.html = true;
        t.setHtmlText(QString::fromUtf8(c.html));
        EXPECT_EQ(t.text(), QString::fromUtf8(c.text)) << c.html;
        (void)t.lines();  // lays out without trouble
    }
    // Formats follow the nesting, and a close tag ends what was opened inside it.
    EditText t(PlainDefinition(4000), *movie);
    t.html = true;
    // Here </b> closes while i is open inside it, so 'I' stays italic but 'N' after it is neither
    // bold nor italic. The text is "BIN\rR", so the right-aligned 'R' is index 4.
    t.setHtmlText(QStringLiteral("<font size='20' color='#00ff00'><b>B<i>I</b>N</font><p align='right'>R</p>"));
    ASSERT_EQ(t.text(), QStringLiteral("BIN\rR"));
    // formatAt takes a half-open range. Defaulting each optional to the opposite value makes an
    // unset field fail the check as surely as a wrong one.
    EXPECT_TRUE(t.formatAt(0, 1).bold.value_or(false));
    EXPECT_FALSE(t.formatAt(0, 1).italic.value_or(true));
    EXPECT_TRUE(t.formatAt(1, 2).italic.value_or(false));
    EXPECT_FALSE(t.formatAt(2, 3).bold.value_or(true));
    EXPECT_FALSE(t.formatAt(2, 3).italic.value_or(true));
    // Size and colour come from the outer font tag and cover all three letters, indices 0 to 2.
    EXPECT_EQ(t.formatAt(0, 3).size.value_or(0), 20);
    EXPECT_EQ(t.formatAt(0, 3).color.value_or(0), 0x00FF00u);
    // Right alignment reads back as 1.
    EXPECT_EQ(t.formatAt(4, 5).align.value_or(0), 1);
    // A range with mixed formats answers "mixed" (unset) for what differs.
    EXPECT_FALSE(t.formatAt(0, 3).bold.has_value());
    // htmlText round-trips the text.
    EditText again(PlainDefinition(4000), *movie);
    again.html = true;
    // Parsing the field's own htmlText again must keep the text and the italic on index 1.
    again.setHtmlText(t.htmlText());
    EXPECT_EQ(again.text(), t.text());
    EXPECT_TRUE(again.formatAt(1, 2).italic.value_or(false));
}

TEST(FlashText, StyleSheetParsesCssAndStylesHtmlByTagAndClass)
{
    // Good and bad CSS: bad CSS answers false and leaves the sheet as it was.
    struct CssCase {
        const char* css;
        bool ok;
        const char* names;  // the selectors afterwards, in order
    };
    // Each case parses into a fresh list, and a failure must leave it empty. Selectors split on
    // commas, are trimmed and keep their case. Comments are skipped, and an empty sheet is valid.
    // Five inputs must fail: an unclosed brace, a missing opening brace, a property with no value,
    // a missing selector and a nested block.
    const CssCase cssCases[] = {
        {"p { color: #FF0000; font-size: 20px }", true, "p"},
        {"/* note */ .Red, A:Link { text-decoration: underline; }", true, ".Red,A:Link"},
        {"", true, ""},
        {"p { /* c */ color: #FF0000 /* d */ } /* e */", true, "p"},
        {"p { color: #FF0000", false, ""},
        {"p color: red }", false, ""},
        {"p { color }", false, ""},
        {"{ color: red }", false, ""},
        {"p { a { color: red } }", false, ""},
    };
    for (const CssCase& c : cssCases) {
        flash::avm1::CssRules rules;
        EXPECT_EQ(flash::avm1::ParseCss(QString::fromUtf8(c.css), rules), c.ok) << c.css;
        QStringList names;
        for (const auto& r : rules)
            names << r.first;
        EXPECT_EQ(names.join(QLatin1Char(',')), QString::fromUtf8(c.names)) << c.css;
    }
    flash::avm1::CssRules rules;
    // The property name comes back in camel case (font-family as fontFamily). The quotes drop from
    // the family, and a bold weight becomes the bold flag of the format.
    ASSERT_TRUE(flash::avm1::ParseCss(QStringLiteral("p { font-family: 'Arial'; font-weight: bold }"), rules));
    // rules[0].second is the property list in source order, and StyleFromProperties turns it into
    // a text format.
    const auto pStyle = flash::avm1::StyleFromProperties(rules[0].second);
    EXPECT_EQ(rules[0].second[0].first, QStringLiteral("fontFamily"));
    EXPECT_EQ(pStyle.format.font.value_or(QString()), QStringLiteral("Arial"));
    EXPECT_TRUE(pStyle.format.bold.value_or(false));

    // Tag selectors, class selectors in any case, unknown tags as blocks, hidden elements.
    auto movie = EmptyMovie();
    ASSERT_TRUE(movie);
    ASSERT_TRUE(flash::avm1::ParseCss(QStringLiteral("em { color: #0000FF } span { color: #00FF00 } .Red { color: #FF0000 } "
                                                     "note { display: block; font-size: 30 } hide { display: none }"),
                                      rules));
    // The styles are shared by pointer, each entry pairing a selector with its computed style in
    // sheet order.
    auto styles = std::make_shared<flash::player::TextStyles>();
    for (const auto& [name, props] : rules)
        styles->emplace_back(name, flash::avm1::StyleFromProperties(props));
    EditText t(PlainDefinition(4000), *movie);
    t.setStyles(styles);
    // Expected text "br\rn\rxps": the unknown tag note, declared display: block, sits on its own
    // line, and display: none removes "gone".
    const QString source = QStringLiteral("<em>b</em><span class='red'>r</span><note>n</note>x<hide>gone</hide><p>p</p><span>s</span>");
    t.setHtmlText(source);
    ASSERT_EQ(t.text(), QStringLiteral("br\rn\rxps"));
    // class='red' matches the .Red selector despite the case. Index 3 is 'n' at size 30. Index 7
    // is the 's' of a span without a class, which stays black.
    EXPECT_EQ(t.formatAt(0, 1).color.value_or(0), 0x0000FFu);
    EXPECT_EQ(t.formatAt(1, 2).color.value_or(0), 0xFF0000u);
    EXPECT_EQ(t.formatAt(3, 4).size.value_or(0), 30);
    EXPECT_EQ(t.formatAt(7, 8).color.value_or(0), 0x000000u) << "span takes only class selectors";
    // A field with styles returns its source markup unchanged and is not editable.
    EXPECT_EQ(t.htmlText(), source) << "a styled field reads back its source";
    EXPECT_FALSE(t.editable());

    // The script side: getStyle copies, setStyle(name, null) removes, bad CSS answers false.
    enum : int { Pop = 0x17, CallMethod = 0x52, NewMethod = 0x53 };
    ActionWriter a;
    // s = new TextField.StyleSheet(). "s" is pushed first for the final SetVariable, then the
    // argument count 0, the TextField object and the method name for NewMethod.
    a.push({"s", 0, "TextField"}).op(GetVariable).push({"StyleSheet"}).op(NewMethod).op(SetVariable);
    // Emits s.method(args...). AVM1 pops the first argument first, so arguments are pushed last to
    // first, followed by the count, the object and the name. The result is left on the stack for
    // the caller.
    auto call = [&a](const char* method, std::initializer_list<P> args) {
        std::vector<P> reversed(args);
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
            a.push({*it});
        a.push({int(args.size()), "s"}).op(GetVariable).push({method}).op(CallMethod);
    };
    // The traces that follow are: true for valid CSS, false for a dangling brace, 12 from .a's
    // fontSize, only "p" once setStyle(".a", null) has removed .a, and null when getting the
    // removed style.
    call("parseCSS", {".a { font-size: 12 } p { text-align: center }"});
    a.op(Trace);
    call("parseCSS", {"p {"});
    a.op(Trace);
    call("getStyle", {".a"});
    a.push({"fontSize"}).op(GetMember).op(Trace);
    call("setStyle", {".a", P::null()});
    a.op(Pop);
    call("getStyleNames", {});
    a.op(Trace);
    call("getStyle", {".a"});
    a.op(Trace);
    // Styles set by script keep their values' types.
    a.push({"fontSize", 14, 1}).op(0x43 /* InitObject */).push({".n", 2, "s"}).op(GetVariable).push({"setStyle"}).op(CallMethod).op(Pop);
    call("getStyle", {".n"});
    a.push({"fontSize"}).op(GetMember).op(0x44 /* TypeOf */).op(Trace);
    SwfWriter w(100, 100, 12, 8);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    const auto played = PlayTraced(w.finish(), 1);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->trace, (QStringList{"true", "false", "12", "p", "null", "number"}));
}

TEST(FlashText, FieldBoundToAVariableOnAnotherClip)
{
    // A sprite "holder" at depth 1; a field at depth 2 whose variable lives on the holder.
    // Frame 1: holder.v = "from script"; frame 2: the field's text is set and the variable follows.
    SwfWriter w(200, 100, 12, 8);
    {
        // Sprite 10 has one frame and no content: its id, a frame count, then a ShowFrame tag
        // header and an End tag header.
        BitWriter sprite;
        sprite.u16(10);
        sprite.u16(1);
        sprite.bytes(QByteArray("\x40\x00", 2));  // ShowFrame
        sprite.bytes(QByteArray("\x00\x00", 2));  // End
        w.tag(kDefineSprite, sprite.data());
    }
    FieldSpec f;
    f.id = 20;
    // The path names the holder clip from the root and, after the colon, its variable v.
    f.variable = "_root.holder:v";
    f.text = "initial";
    w.tag(kDefineEditText, DefineEditText(f));
    // The holder goes at depth 1 and the field at depth 2, five pixels (100 twips) in.
    w.tag(kPlaceObject2, PlaceNamed(10, 1, "holder"));
    w.tag(kPlaceObject2, PlaceNamed(20, 2, "field", 100, 100));
    ActionWriter first;
    // The field's initial text went to the variable when it was placed? Not before the frame ran.
    first.push({"holder"}).op(GetVariable).push({"v", "from script"}).op(SetMember);
    w.tag(kDoAction, DoAction(first));
    w.showFrame();
    ActionWriter second;
    second.push({"field"}).op(GetVariable).push({"text"}).op(GetMember).op(Trace);
    second.push({"field"}).op(GetVariable).push({"text", "typed"}).op(SetMember);
    second.push({"holder"}).op(GetVariable).push({"v"}).op(GetMember).op(Trace);
    w.tag(kDoAction, DoAction(second));
    w.showFrame();
    // Two advances run the actions of both frames.
    const auto played = PlayTraced(w.finish(), 2);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->trace, (QStringList{"from script", "typed"}));
}

TEST(FlashText, DeviceFontThatIsNotInstalledFallsBack)
{
    // An unknown family resolves to an installed one, or to an empty name only when no font is
    // installed at all, which is the one case that skips.
    const QString family = flash::player::DeviceFont::ResolveFamily(QStringLiteral("No Such Family 4711"));
    if (family.isEmpty())
        TESSALY_SKIP_OR_FAIL("no font is installed at all (scripts/install-deps installs them)");
    // Even for a missing family the face is valid, and its 'A' has an outline and a positive
    // advance.
    auto font = flash::player::DeviceFont::Get(QStringLiteral("No Such Family 4711"), false, false);
    ASSERT_TRUE(font->valid());
    EXPECT_TRUE(font->glyph(U'A').shape);
    EXPECT_GT(font->glyph(U'A').advance, 0);
    // The generic names resolve to installed faces.
    for (const char* g : {"_sans", "_serif", "_typewriter"})
        EXPECT_FALSE(flash::player::DeviceFont::ResolveFamily(QLatin1String(g)).isEmpty()) << g;

    // A field in that family draws text where its box is.
    SwfWriter w(200, 60, 12, 8);
    FieldSpec f;
    f.html = true;
    // 4000 by 1200 twips fills the 200 by 60 stage. No font id is written, so the only face named
    // is the one in the font tag.
    f.x1 = 4000;
    f.y1 = 1200;
    f.text = "<font face='No Such Family 4711' size='30'>Hello</font>";
    w.tag(kDefineEditText, DefineEditText(f));
    w.tag(kPlaceObject2, PlaceNamed(1, 1));
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    s.advance();
    const QImage picture = s.render(QSize(200, 60), flash::render::Quality::High);
    // At least 100 dark pixels means the face drew "Hello" inside the field's box.
    EXPECT_GT(InkPixels(picture), 100);
}

TEST(FlashText, DeviceTextStepsInWholePixelsWithPairKerning)
{
    if (flash::player::DeviceFont::ResolveFamily(QStringLiteral("_sans")).isEmpty())
        TESSALY_SKIP_OR_FAIL("no font is installed at all (scripts/install-deps installs them)");
    auto movie = EmptyMovie();
    ASSERT_TRUE(movie);
    EditText t(PlainDefinition(20000), *movie);
    t.setText(QStringLiteral("AVAWAT Type 1.5 kerning"));
    TextFormat f;
    f.font = QStringLiteral("_sans");
    f.size = 37;
    f.letterSpacing = 1.4;  // the player spaces device text in whole pixels
    t.setFormat(0, int(t.text().size()), f);
    auto xs = [&t] {
        std::vector<double> out;
        for (const auto& g : t.lines().at(0).glyphs)
            out.push_back(g.x);
        return out;
    };
    const std::vector<double> plain = xs();
    // There is one glyph per character, spaces included, so indices match the text.
    ASSERT_EQ(plain.size(), std::size_t(t.text().size()));
    for (double x : plain)
        EXPECT_EQ(std::fmod(x, 20.0), 0.0) << "device glyphs start on whole pixels";

    // Kerning moves pairs such as "AV" closer where the face's kerning table says so, still
    // on whole pixels.
    const auto face = flash::player::DeviceFont::Get(QStringLiteral("_sans"), false, false);
    // A negative value means the face pulls A and V together. Without one, only the whole-pixel
    // rule is checked.
    const double av = face->kerning(U'A', U'V');
    f.kerning = true;
    t.setFormat(0, int(t.text().size()), f);
    const std::vector<double> kerned = xs();
    for (double x : kerned)
        EXPECT_EQ(std::fmod(x, 20.0), 0.0);
    if (av < 0)
        EXPECT_LT(kerned[2] - kerned[1], plain[2] - plain[1]) << "A-V pair";
    else
        std::printf("the installed _sans face has no kerning table; only whole-pixel steps checked\n");
    // A pair of digits gets no adjustment.
    EXPECT_EQ(face->kerning(U'1', U'1'), 0.0);
}

TEST(FlashText, KerningTablesAreReadWithinTheirBounds)
{
    // A Microsoft 'kern' table: one horizontal format 0 subtable with two pairs.
    auto msTable = [](int pairs, int claimed, int coverage) {
        QByteArray t;
        auto u16 = [&t](int v) { t.append(char(v >> 8 & 0xFF)).append(char(v & 0xFF)); };
        // Big-endian layout: version, table count, subtable version, length, coverage, claimed
        // pair count and three zeroed search fields, then pairs. Pair i kerns glyph 3+i against
        // 4+i by -50-i.
        u16(0);
        u16(1);
        u16(0);
        // The subtable length is 6 header bytes, 8 format-0 bytes and 6 per pair, so 2 pairs give
        // 26.
        u16(14 + 6 * pairs);
        u16(coverage);
        u16(claimed);
        u16(0), u16(0), u16(0);
        for (int i = 0; i < pairs; ++i) {
            u16(3 + i);
            u16(4 + i);
            u16((-50 - i) & 0xFFFF);
        }
        return t;
    };
    // Each key holds the left glyph in the high 16 bits and the right glyph in the low 16.
    auto pairs = flash::player::ReadKernTable(msTable(2, 2, 0x0001));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.at(3u << 16 | 4u), -50);
    EXPECT_EQ(pairs.at(4u << 16 | 5u), -51);
    // Vertical and cross-stream subtables do not kern horizontal text.
    EXPECT_TRUE(flash::player::ReadKernTable(msTable(2, 2, 0x0000)).empty());
    // Coverage 0 has no horizontal bit. 0x0005 has it, but its cross-stream bit excludes the
    // subtable too.
    EXPECT_TRUE(flash::player::ReadKernTable(msTable(2, 2, 0x0005)).empty());
    // A count larger than the table reads only what is there.
    EXPECT_EQ(flash::player::ReadKernTable(msTable(2, 65535, 0x0001)).size(), 2u);
    // A count of 65535 over two real pairs still yields two. Every prefix of the table, from empty
    // to one byte short, must parse and yield at most the two real pairs.
    for (int cut = 0; cut < msTable(2, 2, 1).size(); ++cut)
        EXPECT_LE(flash::player::ReadKernTable(msTable(2, 2, 1).left(cut)).size(), 2u);
}

TEST(FlashText, HostileTextAndFontsStayBounded)
{
    auto movie = EmptyMovie();
    ASSERT_TRUE(movie);
    // One timer covers all three cases, including building and laying out their inputs.
    QElapsedTimer timer;
    timer.start();
    {
        // 10 MB of text: kept to the field's ceiling; laid out once, glyphs only near the view.
        EditText t(PlainDefinition(4000), *movie);
        t.wordWrap = true;
        // 10 Mi characters with a space every 80 give wrap points, and the length far exceeds the
        // field's ceiling.
        QString huge(10 * 1024 * 1024, QLatin1Char('x'));
        for (int i = 0; i < huge.size(); i += 80)
            huge[i] = QLatin1Char(' ');
        t.setText(huge);
        // The text is cut to kMaxChars and the layout to kMaxLines.
        EXPECT_LE(t.text().size(), EditText::kMaxChars);
        EXPECT_LE(int(t.lines().size()), EditText::kMaxLines);
        std::size_t glyphs = 0;
        for (const auto& l : t.lines())
            glyphs += l.glyphs.size();
        // Fewer than 100000 glyphs across all lines means glyphs are built only for lines near the
        // view, not for the whole text.
        EXPECT_LT(glyphs, 100000u);
    }
    {
        // 100,000 nested tags.
        EditText t(PlainDefinition(4000), *movie);
        t.html = true;
        QString html;
        // There are 100000 opening tags and as many closes, and the result must be just the inner
        // word.
        for (int i = 0; i < 100000; ++i)
            html += QStringLiteral("<b>");
        html += QStringLiteral("deep");
        for (int i = 0; i < 100000; ++i)
            html += QStringLiteral("</b>");
        t.setHtmlText(html);
        EXPECT_EQ(t.text(), QStringLiteral("deep"));
    }
    {
        // A font of 65,535 glyphs whose kerning table names codes it does not have.
        SwfWriter w(100, 100, 12, 8);
        // Codes run from 'A' upwards and wrap: '@' is the one code it lacks. The table claims
        // more records than the tag holds.
        w.tag(kDefineFont2, DefineFont2(1, "Big", 65535, {{'A', 'B', -50}, {'@', 'A', 900}, {'A', '@', 3}}, 60000));
        FieldSpec f;
        f.fontId = 1;
        // With outlines the field draws with font 1's glyphs.
        f.useOutlines = true;
        f.text = "ABAB";
        f.id = 2;
        w.tag(kDefineEditText, DefineEditText(f));
        w.tag(kPlaceObject2, PlaceNamed(2, 1));
        w.showFrame();
        auto big = flash::movie::Movie::Load(w.finish());
        ASSERT_TRUE(big);
        // Character 1 is the font, and its glyph count and layout flag show the whole tag was
        // read.
        const auto* font = dynamic_cast<const flash::movie::FontChar*>(big->character(1));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->glyphs.size(), 65535u);
        EXPECT_TRUE(font->hasLayout);
        // Only the pair of codes the font has is kept.
        EXPECT_EQ(font->kerning.size(), 1u);
        flash::host::Stepper s(big);
        s.advance();
        // A frame using this font renders to a non-null image.
        EXPECT_FALSE(s.render(QSize(100, 100), flash::render::Quality::High).isNull());
    }
    // Generous: the point is that none of this takes minutes or gigabytes.
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(FlashText, EmbeddedFontTextDrawsItsGlyphsInTheFieldsColour)
{
    SwfWriter w(100, 40, 12, 8);
    w.tag(kDefineFont2, DefineFont2(1, "Squares", 4, {}));
    FieldSpec f;
    f.id = 2;
    f.fontId = 1;
    // 400 twips is a 20-pixel font, and the 2000 by 800 twip box covers the whole 100 by 40 stage.
    f.height = 400;
    f.useOutlines = true;
    f.text = "AB";
    f.x1 = 2000;
    f.y1 = 800;
    w.tag(kDefineEditText, DefineEditText(f));
    w.tag(kPlaceObject2, PlaceNamed(2, 1));
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    s.advance();
    const QImage picture = s.render(QSize(100, 40), flash::render::Quality::Low);
    // Two squares of 600/1024 em at 20 px: about 11 x 13 pixels each, black, starting after the
    // two-pixel gutter.
    const int ink = InkPixels(picture);
    // Each square is about 600/1024*20 ≈ 11.7 by 700/1024*20 ≈ 13.7 pixels, so two give roughly
    // 290 to 320 dark pixels. The range of 200 to 400 allows for edge rounding at low quality.
    EXPECT_GT(ink, 200);
    EXPECT_LT(ink, 400);
    // The corner lies in the gutter, so it stays white, while (5, 10) falls inside the first
    // square.
    EXPECT_EQ(qGray(picture.pixel(0, 0)), 255);
    EXPECT_LT(qGray(picture.pixel(5, 10)), 128);
}

TEST(FlashText, InputFieldTakesClicksTypingAndEditingKeys)
{
    SwfWriter w(200, 100, 12, 8);
    FieldSpec f;
    f.x1 = 3000;
    f.y1 = 600;
    f.variable = "typed";
    // An empty but non-null text still sets the text flag and writes a bare terminator.
    f.text = "";
    w.tag(kDefineEditText, DefineEditText(f));
    // At 200 twips the field spans 10 to 160 pixels across and 10 to 40 down, so the clicks at
    // (20, 15) land in it.
    w.tag(kPlaceObject2, PlaceNamed(1, 1, "field", 200, 200));
    ActionWriter a;
    // The script turns the field, written as read-only, into an input field capped at 6
    // characters.
    a.push({"field"}).op(GetVariable).push({"type", "input"}).op(SetMember);
    a.push({"field"}).op(GetVariable).push({"maxChars", 6}).op(SetMember);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    ActionWriter second;
    second.push({"typed"}).op(GetVariable).op(Trace);
    w.tag(kDoAction, DoAction(second));
    w.showFrame();
    // Only frame 1 plays here. Frame 2's trace of the bound variable runs at the later advance.
    const auto played = PlayTraced(w.finish(), 1);
    ASSERT_TRUE(played);
    flash::host::Stepper& s = *played->stepper;
    const QStringList& trace = played->trace;
    // Key 1 in the root's display list is the depth the field was placed at.
    auto& list = s.player().root().sprite->list;
    ASSERT_TRUE(list.count(1));
    flash::player::DisplayObject& field = *list.at(1);
    ASSERT_TRUE(field.editText);
    // Typing before the field has the focus changes nothing; a click gives it the focus.
    s.player().textInput(QStringLiteral("lost"));
    EXPECT_TRUE(field.editText->text().isEmpty());
    s.player().mouseButton(QPointF(20, 15), true);
    s.player().mouseButton(QPointF(20, 15), false);
    // focus is held weakly and compared by address.
    EXPECT_EQ(s.player().focus.lock().get(), &field);
    // Worked through: "hello", then Backspace leaves "hell". Left puts the caret before the final
    // 'l', and only "XY" of "XYZ" fits under maxChars 6, giving "helXYl". Home then Delete removes
    // the 'h'.
    s.player().textInput(QStringLiteral("hello"));
    s.player().keyEvent(8, 0, true);  // Backspace
    s.player().keyEvent(8, 0, false);
    s.player().keyEvent(37, 0, true);  // Left, then type in the middle
    s.player().textInput(QStringLiteral("XYZ"));  // maxChars 6 keeps two of them
    EXPECT_EQ(field.editText->text(), QStringLiteral("helXYl"));
    s.player().keyEvent(36, 0, true);  // Home, Delete
    s.player().keyEvent(46, 0, true);
    EXPECT_EQ(field.editText->text(), QStringLiteral("elXYl"));
    // The bound variable follows what was typed.
    s.advance();
    EXPECT_EQ(trace, QStringList{QStringLiteral("elXYl")});
    const QImage picture = s.render(QSize(200, 100), flash::render::Quality::High);
    EXPECT_GT(InkPixels(picture), 20);  // text and caret

    // Shift with the arrows selects; Ctrl with C, X and V copies, cuts and pastes through the
    // host's clipboard; Ctrl+A takes everything and shows it white on black.
    struct Board : flash::player::Player::Clipboard {
        // Board keeps clipboard text in a string, so the test can read what copy and cut wrote and
        // what paste will read.
        QString held;
        QString text() const override { return held; }
        void setText(const QString& t) override { held = t; }
    } board;
    // The player holds a plain pointer to board, which lives until the test ends.
    s.player().clipboard = &board;
    auto press = [&](int key) {
        s.player().keyEvent(key, 0, true);
        s.player().keyEvent(key, 0, false);
    };
    // From the start, two presses of 39 with 16 held select "el" of "elXYl". 17 stays down until
    // after 65. 67 copies "el", and 88 cuts it, leaving "XYl" with the caret at 0. The two presses
    // of 86 paste "el" and then only "e", the one character that still fits.
    press(36);
    s.player().keyEvent(16, 0, true);
    press(39);
    press(39);
    s.player().keyEvent(16, 0, false);
    s.player().keyEvent(17, 0, true);
    press(67);
    EXPECT_EQ(board.held, QStringLiteral("el"));
    press(88);
    EXPECT_EQ(field.editText->text(), QStringLiteral("XYl"));
    press(86);
    press(86);  // maxChars 6 keeps one more
    EXPECT_EQ(field.editText->text(), QStringLiteral("eleXYl"));
    // Counts pixels with grey below 40, stricter than InkPixels, so that only near-black pixels
    // such as a selection background count.
    auto dark = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 40;
        return n;
    };
    const int before = dark(s.render(QSize(200, 100), flash::render::Quality::High));
    // Selecting everything must add more than 100 such pixels.
    press(65);
    s.player().keyEvent(17, 0, false);
    EXPECT_GT(dark(s.render(QSize(200, 100), flash::render::Quality::High)), before + 100);
}

TEST(FlashText, LinksShowHoverStylesAndFollowAsfunction)
{
    SwfWriter w(200, 60, 12, 8);
    FieldSpec f;
    f.html = true;
    f.x1 = 3000;
    f.y1 = 600;
    f.text = "";
    w.tag(kDefineEditText, DefineEditText(f));
    w.tag(kPlaceObject2, PlaceNamed(1, 1, "field", 200, 200));
    enum : int { Pop = 0x17, CallMethod = 0x52, NewMethod = 0x53 };
    ActionWriter hit;  // trace("hit " + a)
    // This is the body of a one-parameter function that traces "hit " joined to its argument a.
    hit.push({"hit "}).push({"a"}).op(GetVariable).op(Add2).op(Trace);
    ActionWriter a;
    // The function is stored in the timeline variable hit, the name the link's asfunction target
    // uses.
    a.push({"hit"}).function("", {{0, "a"}}, hit).op(SetVariable);
    a.push({"css", 0, "TextField"}).op(GetVariable).push({"StyleSheet"}).op(NewMethod).op(SetVariable);
    a.push({"a:hover { color: #FF0000 } a:active { color: #00FF00 }", 1, "css"}).op(GetVariable).push({"parseCSS"}).op(CallMethod).op(Pop);
    a.push({"field"}).op(GetVariable).push({"styleSheet", "css"}).op(GetVariable).op(SetMember);
    // The link covers "link", indices 0 to 3, followed by " rest". asfunction:hit,7 calls hit with
    // the argument 7.
    a.push({"field"}).op(GetVariable).push({"htmlText", "<a href='asfunction:hit,7'>link</a> rest"}).op(SetMember);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    const auto played = PlayTraced(w.finish(), 1);
    ASSERT_TRUE(played);
    flash::host::Stepper& s = *played->stepper;
    const QStringList& trace = played->trace;
    flash::player::DisplayObject& field = *s.player().root().sprite->list.at(1);
    ASSERT_TRUE(field.editText);
    // The markup is saved so the end of the test can check that hover and press colours never
    // reach htmlText.
    const QString source = field.editText->htmlText();
    // Index 1 lies inside the link word.
    auto linkColour = [&] { return field.editText->formatAt(1, 1).color.value_or(0); };
    EXPECT_EQ(linkColour(), 0x000000u);

    // Over the link (the field is at 10, 10; its text starts 2 pixels in): a:hover.
    s.player().mouseMove(QPointF(15, 18));
    EXPECT_EQ(linkColour(), 0xFF0000u);
    EXPECT_EQ(field.editText->formatAt(6, 6).color.value_or(0), 0x000000u) << "text after the link keeps its colour";
    // Pressed: a:active, and the link calls the timeline's function with its argument.
    s.player().mouseButton(QPointF(15, 18), true);
    EXPECT_EQ(linkColour(), 0x00FF00u);
    // The function runs on the press itself. Releasing while still over the link returns to the
    // hover colour.
    EXPECT_EQ(trace, QStringList{"hit 7"});
    s.player().mouseButton(QPointF(15, 18), false);
    EXPECT_EQ(linkColour(), 0xFF0000u);
    EXPECT_EQ(field.editText->htmlText(), source) << "hover styles do not leak into htmlText";
    // Past the end of the text: back as it was; a press there follows nothing.
    s.player().mouseMove(QPointF(140, 18));
    // At x 140 the pointer is inside the field but past the end of " rest".
    EXPECT_EQ(linkColour(), 0x000000u);
    s.player().mouseButton(QPointF(140, 18), true);
    s.player().mouseButton(QPointF(140, 18), false);
    EXPECT_EQ(trace, QStringList{"hit 7"});
}

TEST(FlashText, DeviceTextHidesUnderMasksAndTurnsWhereEmbeddedTextShows)
{
    if (flash::player::DeviceFont::ResolveFamily(QStringLiteral("_sans")).isEmpty())
        TESSALY_SKIP_OR_FAIL("no font is installed at all (scripts/install-deps installs them)");
    constexpr int kDefineShape3 = 32;
    // Ink of a field (device font, or the embedded squares) placed plain, under a mask that
    // covers the whole stage, or turned by a degree.
    auto ink = [&](bool embedded, bool masked, double rotation) {
        // Returns the dark-pixel count of the field, drawn in the embedded squares or in device
        // _sans through HTML. The field can sit under mask shape 3 and be turned by `rotation`.
        // Returns -1 when the movie does not load.
        SwfWriter w(100, 40, 12, 8);
        ShapeBuilder cover;
        // Shape 3 is a black rectangle of 2000 by 800 twips, the whole stage.
        cover.moveTo(0, 0).style(0, cover.solid({0, 0, 0})).lineTo(2000, 0).lineTo(2000, 800).lineTo(0, 800).lineTo(0, 0);
        w.tag(kDefineShape3, cover.define(3));
        if (embedded)
            w.tag(kDefineFont2, DefineFont2(1, "Squares", 4, {}));
        FieldSpec f;
        f.id = 2;
        f.fontId = embedded ? 1 : 0;
        f.html = !embedded;
        f.height = 400;
        f.useOutlines = embedded;
        f.text = embedded ? "ABAB" : "<font face='_sans' size='20'>HHHH</font>";
        f.x1 = 2000;
        f.y1 = 800;
        w.tag(kDefineEditText, DefineEditText(f));
        if (masked) {
            Place mask;
            mask.depth = 1;
            mask.character = 3;
            // clipDepth 5 makes shape 3 a mask over depths up to 5, which includes the field at
            // depth 2.
            mask.clipDepth = 5;
            w.tag(kPlaceObject2, PlaceObject2(mask));
        }
        Place field;
        field.depth = 2;
        field.character = 2;
        field.rotation = rotation;
        w.tag(kPlaceObject2, PlaceObject2(field));
        w.showFrame();
        auto movie = flash::movie::Movie::Load(w.finish());
        if (!movie)
            return -1;
        flash::host::Stepper s(movie);
        s.advance();
        return InkPixels(s.render(QSize(100, 40), flash::render::Quality::Low));
    };
    // Device text draws when plain but shows nothing under the mask or when turned by one degree.
    // Embedded text gives the same ink under the mask, so the mask itself adds none, and it still
    // draws when turned.
    EXPECT_GT(ink(false, false, 0), 100);
    EXPECT_EQ(ink(false, true, 0), 0) << "device text under a mask";
    EXPECT_EQ(ink(false, false, 1), 0) << "turned device text";
    const int embedded = ink(true, false, 0);
    EXPECT_GT(embedded, 100);
    EXPECT_EQ(ink(true, true, 0), embedded) << "embedded text shows through a mask that covers it";
    EXPECT_GT(ink(true, false, 1), 100) << "embedded text turns";
}

TEST(FlashText, DeviceTextIsTheSameInRealTimePlayAndSteppedRendering)
{
    if (flash::player::DeviceFont::ResolveFamily(QStringLiteral("_sans")).isEmpty())
        TESSALY_SKIP_OR_FAIL("no font is installed at all (scripts/install-deps installs them)");
    SwfWriter w(160, 60, 12, 8);
    FieldSpec f;
    f.html = true;
    f.wordWrap = true;
    f.multiline = true;
    f.x1 = 3000;
    f.y1 = 1100;
    // Two faces, bold, italic, a line break and escaped UTF-8 characters in the serif run, all in
    // a wrapping multiline field.
    f.text = "<font face='_sans' size='15'>Device <b>bold</b> <i>italic</i></font><br><font face='_serif' size='13'>"
             "serif \xd0\x96 \xce\xa9 \xe4\xb8\xad</font>";
    w.tag(kDefineEditText, DefineEditText(f));
    w.tag(kPlaceObject2, PlaceNamed(1, 1, "field", 100, 100));
    w.showFrame();
    // The control loads from a path, so the movie is written to a temporary file, and the Stepper
    // loads the same file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("text.swf"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(w.finish());
    }
    flash::host::FlashControl control;
    // On return from Movie() the first frame must already be shown, as the next assertion checks.
    // StopPlay then holds it.
    control.setOwnThread(false);
    ASSERT_TRUE(control.Movie(path));
    ASSERT_EQ(control.framesShown(), 1);
    control.StopPlay();
    QImage live(160, 60, QImage::Format_ARGB32_Premultiplied);
    // The red fill makes any pixel Draw leaves unpainted differ from the stepped image.
    live.fill(Qt::red);
    {
        QPainter painter(&live);
        control.Draw(painter, QRect(0, 0, 160, 60));
    }
    flash::host::Stepper stepper(flash::movie::Movie::LoadFile(path));
    stepper.advance();
    const QImage stepped = stepper.render(QSize(160, 60), flash::render::Quality::High);
    EXPECT_GT(InkPixels(stepped), 150);
    // Once both are in the same format, the two paths must match pixel for pixel.
    EXPECT_EQ(live.convertToFormat(stepped.format()), stepped);
}
