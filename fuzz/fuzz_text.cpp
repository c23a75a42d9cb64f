// Text readers: the HTML subset, style sheets, and embedded fonts laid out in a field.
#include "flash/avm1/StyleSheet.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "flash/movie/Text.h"
#include "flash/player/EditText.h"

#include "fuzz/FuzzMovie.h"

#include <cstdint>
#include <cstdlib>

namespace {

using tessaly::fuzz::Tag;

// Puts the stage header first, then adds a ShowFrame and an End tag, in a version 8 movie.
QByteArray Swf(QByteArray body)
{
    body.prepend(QByteArray("\x68\x00\x1f\x40\x00\x05\xdc\x00\x00\x0c\x01\x00", 12));  // 200x150 stage, 12 fps, 1 frame
    body += Tag(1, {}) + Tag(0, {});
    return tessaly::fuzz::Swf(body, 8);
}

// A one-frame movie: font 1 from the input (DefineFont2 or 3) and a field that shows text in it.
QByteArray FontMovie(const QByteArray& fontBody, bool font3)
{
    // The font tag's body gets character id 1 in front of the input, so the field can name font 1.
    QByteArray body = Tag(font3 ? 75 : 48, QByteArray("\x01\x00", 2) + fontBody);
    // DefineEditText 2: bounds 0..3000 x 0..800, has text, word wrap, multiline, font, colour,
    // layout, outlines, HTML.
    QByteArray edit("\x02\x00", 2);
    edit += QByteArray("\x68\x00\x17\x70\x00\x01\x90\x00", 8);
    edit += char(0x80 | 0x40 | 0x20 | 0x01 | 0x04);
    edit += char(0x20 | 0x02 | 0x01);
    // The height 0x00f0 is 240 twips, and 240 / 20 gives 12 px.
    edit += QByteArray("\x01\x00\xf0\x00", 4);  // font 1, 12 px
    edit += QByteArray("\x00\x00\x00\xff", 4);  // colour
    edit += QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x00", 9);  // layout
    edit += QByteArray("\0", 1);  // no variable
    // Plain letters, bold and italic mark-up and multi-byte characters, all laid out in the fuzzed
    // font.
    edit += QByteArray("AVAW <b>bold</b> <i>x</i> \xc3\xa9\xe4\xb8\xad") + QByteArray("\0", 1);
    body += Tag(37, edit);
    // PlaceObject2 with flags 0x06 (has character, has matrix) puts character 2 at depth 1. The
    // single zero byte is a matrix with no scale, rotation or translation.
    body += Tag(26, QByteArray("\x06\x01\x00\x02\x00\x00", 6));
    return Swf(body);
}

// One definition is shared by every run; the bounds are set again on each call.
const flash::movie::EditTextChar& Definition()
{
    static flash::movie::EditTextChar def(1, 37, QByteArray());
    def.bounds = QRectF(0, 0, 3000, 2000);
    return def;
}

std::shared_ptr<const flash::movie::Movie> EmptyMovie()
{
    // Loaded once and then shared. If the load fails, every later run that needs it returns early.
    static std::shared_ptr<const flash::movie::Movie> movie = flash::movie::Movie::Load(Swf({}));
    return movie;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    tessaly::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Mode and flag come from the same first byte: its value modulo 3 gives the mode, and its top
    // bit gives the flag.
    const int mode = data[0] % 3;
    const bool flag = data[0] & 0x80;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (mode == 2) {
        // Mode 2: the flag chooses DefineFont3 over DefineFont2, and the font is shown through a
        // real timeline and rendered.
        auto movie = flash::movie::Movie::Load(FontMovie(rest, flag));
        if (!movie)
            return 0;
        flash::host::Stepper stepper(movie);
        stepper.advance();
        stepper.render(QSize(100, 75), flash::render::Quality::Low);
        return 0;
    }
    auto movie = EmptyMovie();
    if (!movie)
        return 0;
    // Modes 0 and 1 build a field straight from the definition, with no frame stepping.
    flash::player::EditText t(Definition(), *movie);
    t.html = true;
    t.wordWrap = flag;
    t.multiline = true;
    QString html = QString::fromUtf8(rest);
    if (mode == 1) {
        // Style sheet, a zero byte, then mark-up.
        const int cut = int(rest.indexOf('\0'));
        flash::avm1::CssRules rules;
        flash::avm1::ParseCss(QString::fromUtf8(cut < 0 ? rest : rest.left(cut)), rules);
        auto styles = std::make_shared<flash::player::TextStyles>();
        // Each parsed rule becomes one named style in the field's list.
        for (const auto& [name, props] : rules)
            styles->emplace_back(name, flash::avm1::StyleFromProperties(props));
        t.setStyles(styles);
        html = cut < 0 ? QString() : QString::fromUtf8(rest.mid(cut + 1));
    }
    // Lays the text out, writes the mark-up back, then marks a link over all of the text.
    t.setHtmlText(html);
    t.lines();
    (void)t.htmlText();
    t.setLinkState(0, int(t.text().size()), 2);
    // Hit-tests a point, then replaces the first three characters with text that holds a carriage
    // return, and lays the text out again.
    t.charAt(QPointF(100, 100));
    t.replace(0, 3, QStringLiteral("x\ry"));
    t.lines();
    return 0;
}
