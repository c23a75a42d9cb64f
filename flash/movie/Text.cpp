/*
 * Parses the font and text tags of a movie into FontChar, EditTextChar and TextChar records, each
 * reader taking a swf::Reader placed after the character id and filling the struct in place.
 * ReadFont turns each glyph's shape records into geometry through ReadGlyph, adds their count to
 * the caller's element budget, and then reads codes, layout and kerning. ReadFontInfo and
 * ReadAlignZones fill in codes and zones for a font whose glyphs were read before, since both stop
 * at the glyph count. Every reader keeps what it read before the stream failed.
 */
#include "flash/movie/Text.h"

#include "flash/swf/Container.h"

#include <algorithm>
#include <cmath>

namespace flash::movie {

using namespace swf;

namespace {

// The reader comes by value, bounded to this glyph's slice of the tag, so a glyph can never read
// into the next one; its records use fill 1, the single white fill.
geom::ShapeGeometry ReadGlyph(Reader r, std::size_t& elements)
{
    Shape s;
    StyleSet set;
    set.fills.push_back(FillStyle{});  // solid white: the text's colour comes at draw time
    set.fills.back().color = Rgba{255, 255, 255, 255};
    s.styleSets.push_back(std::move(set));
    ReadShapeRecords(r, 1, s);
    elements += s.records.size();
    return geom::BuildShape(s, false);
}

}  // namespace

namespace {

// Names are stored NUL-padded; when UTF-8 decoding yields a replacement character the bytes are
// read as Latin-1 instead.
QString FontName(const QByteArray& raw)
{
    QByteArray b = raw;
    while (b.endsWith('\0'))
        b.chop(1);
    const QString utf8 = QString::fromUtf8(b);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(b) : utf8;
}

}  // namespace

// Rebuilds the map from scratch, so ReadFontInfo can replace codes read earlier by DefineFont2/3.
void FontChar::indexCodes()
{
    glyphOfCode.clear();
    glyphOfCode.reserve(codes.size());
    // The first glyph of a code wins.
    for (std::size_t i = 0; i < codes.size(); ++i)
        glyphOfCode.emplace(codes[i], std::uint32_t(i));
}

void ReadFont(Reader& r, int tagCode, FontChar& font, std::size_t& elements)
{
    // Glyph offsets count from tableStart, measured from here; size bounds every slice to this
    // tag.
    const std::uint8_t* base = r.here();
    const std::size_t start = r.pos();
    const std::size_t size = r.remaining();
    std::vector<std::size_t> offsets;
    std::size_t tableStart = 0, end = size;
    std::uint8_t flags = 0;
    std::size_t count = 0;
    if (tagCode == tags::DefineFont) {
        // The first offset also gives the table's length: 20 means 10 glyphs; the cap by size/2
        // stops a bogus offset from asking for more entries than the tag has bytes.
        const std::size_t first = r.u16();
        count = std::min<std::size_t>(first / 2, size / 2);
        offsets.push_back(first);
        for (std::size_t i = 1; i < count; ++i)
            offsets.push_back(r.u16());
    } else {
        flags = r.u8();
        r.u8();  // language
        font.name = FontName(r.bytes(r.u8()));
        font.bold = flags & 0x01;
        font.italic = flags & 0x02;
        font.smallText = flags & 0x20;
        count = r.u16();
        const bool wide = flags & 0x08;
        // In DefineFont2/3 offsets count from the start of the offset table, not from the tag
        // body.
        tableStart = r.pos() - start;
        for (std::size_t i = 0; i < count && r.ok(); ++i)
            offsets.push_back(wide ? r.u32() : r.u16());
        if (count > 0)
            end = std::min<std::size_t>(size, tableStart + (wide ? r.u32() : r.u16()));  // code table offset
        if (tagCode == tags::DefineFont3)
            font.emSquare = 20480;
    }
    // Offsets from a cut-short table cannot be matched to glyphs, so no glyph is read.
    if (!r.ok())
        offsets.clear();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t from = tableStart + offsets[i];
        const std::size_t to = i + 1 < offsets.size() ? tableStart + offsets[i + 1] : end;
        // An empty, reversed or out-of-tag slice still pushes an empty glyph, keeping glyph
        // indices aligned with codes and advances: offsets 8, 8 give glyph 0 no outline.
        if (from >= to || to > size) {
            font.glyphs.emplace_back();
            continue;
        }
        font.glyphs.push_back(ReadGlyph(Reader(base + from, to - from), elements));
    }
    // DefineFont has no code table, and a short offset table leaves codes unmatched to glyphs.
    if (tagCode == tags::DefineFont || offsets.size() != count)
        return;
    // The code table, then the layout: both bounded by the tag.
    Reader rest(base + std::min(end, size), size - std::min(end, size));
    const bool wideCodes = flags & 0x04;
    font.codes.reserve(count);
    for (std::size_t i = 0; i < count && rest.ok(); ++i)
        font.codes.push_back(wideCodes ? rest.u16() : rest.u8());
    // The read that ran past the tag still pushed a value; it is dropped.
    if (!rest.ok() && !font.codes.empty())
        font.codes.pop_back();  // read past the tag
    font.indexCodes();
    // Flag 0x80 marks the layout block: ascent, descent, leading, then one advance per glyph.
    if (!(flags & 0x80) || !rest.ok())
        return;
    const double ascent = rest.u16(), descent = rest.u16(), leading = rest.s16();
    std::vector<std::int16_t> advances;
    // The reserve is capped by the bytes left, so a huge count cannot allocate beyond the tag.
    advances.reserve(std::min(count, rest.remaining() / 2));
    for (std::size_t i = 0; i < count && rest.ok(); ++i)
        advances.push_back(rest.s16());
    // Layout is taken only when every advance was read; a partial one is left out.
    if (!rest.ok())
        return;
    font.hasLayout = true;
    font.ascent = ascent;
    font.descent = descent;
    font.leading = leading;
    font.advances = std::move(advances);
    for (std::size_t i = 0; i < count && rest.ok(); ++i) {  // glyph bounds: not needed for layout
        // Each bounds rectangle is a 5-bit width then four fields of that width, padded to a byte;
        // they are read only to reach the kerning table.
        const int nbits = int(rest.ub(5));
        for (int k = 0; k < 4; ++k)
            rest.sb(nbits);
        rest.align();
    }
    const std::size_t kernings = rest.u16();
    for (std::size_t i = 0; i < kernings && rest.ok(); ++i) {
        const std::uint32_t left = wideCodes ? rest.u16() : rest.u8();
        const std::uint32_t right = wideCodes ? rest.u16() : rest.u8();
        const std::int16_t adjust = rest.s16();
        // Pairs of codes the font does not have change nothing: leave them out.
        if (rest.ok() && font.glyphOfCode.count(left) && font.glyphOfCode.count(right))
            font.kerning.emplace(left << 16 | right, adjust);
    }
}

void ReadFontInfo(Reader& r, int tagCode, FontChar& font)
{
    font.name = FontName(r.bytes(r.u8()));
    // DefineFontInfo's flag bits differ from DefineFont2's: wide codes 0x01, bold 0x02, italic
    // 0x04.
    const std::uint8_t flags = r.u8();
    font.bold = flags & 0x02;
    font.italic = flags & 0x04;
    font.smallText = flags & 0x20;
    bool wide = flags & 0x01;
    if (tagCode == tags::DefineFontInfo2) {
        r.u8();  // language
        // DefineFontInfo2 always stores 16-bit codes.
        wide = true;
    }
    if (!r.ok())
        return;
    font.codes.clear();
    // One code per glyph, stopping when bytes run out, so a short table leaves later glyphs
    // without codes.
    for (std::size_t i = 0; i < font.glyphs.size() && r.remaining() >= (wide ? 2u : 1u); ++i)
        font.codes.push_back(wide ? r.u16() : r.u8());
    font.indexCodes();
}

// Each optional part is read only when its flag is set, in file order, so the order of these reads
// must match the tag.
void ReadEditText(Reader& r, EditTextChar& t)
{
    const int nbits = int(r.ub(5));
    const double x0 = r.sb(nbits), x1 = r.sb(nbits), y0 = r.sb(nbits), y1 = r.sb(nbits);
    r.align();
    t.bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
    const std::uint8_t f1 = r.u8(), f2 = r.u8();
    const bool hasText = f1 & 0x80;
    t.wordWrap = f1 & 0x40;
    t.multiline = f1 & 0x20;
    t.password = f1 & 0x10;
    t.readOnly = f1 & 0x08;
    t.hasColor = f1 & 0x04;
    t.hasMaxLength = f1 & 0x02;
    t.hasFont = f1 & 0x01;
    const bool hasFontClass = f2 & 0x80;
    t.autoSize = f2 & 0x40;
    t.hasLayout = f2 & 0x20;
    t.noSelect = f2 & 0x10;
    t.border = f2 & 0x08;
    t.wasStatic = f2 & 0x04;
    t.html = f2 & 0x02;
    t.useOutlines = f2 & 0x01;
    if (t.hasFont)
        t.fontId = r.u16();
    if (hasFontClass)
        t.fontClass = QString::fromUtf8(r.cstring());
    if (t.hasFont || hasFontClass)
        t.height = r.u16();
    if (t.hasColor)
        t.color = ReadRgba(r);
    if (t.hasMaxLength)
        t.maxLength = r.u16();
    if (t.hasLayout) {
        // Values above 3 are read as justify.
        t.align = std::min<int>(r.u8(), 3);
        t.leftMargin = r.u16();
        t.rightMargin = r.u16();
        t.indent = r.u16();
        t.leading = r.s16();
    }
    t.variableName = r.cstring();
    if (hasText)
        t.initialText = r.cstring();
    if (!r.ok() && t.bounds.isNull())
        t.bounds = QRectF();
}

// The text's bounds are read only to reach the matrix.
void ReadStaticText(Reader& r, int tagCode, TextChar& text)
{
    const int nbits = int(r.ub(5));
    for (int k = 0; k < 4; ++k)
        r.sb(nbits);
    r.align();
    text.matrix = ReadMatrix(r);
    const int glyphBits = r.u8();
    const int advanceBits = r.u8();
    // Wider glyph or advance fields cannot be read, so the text keeps no runs.
    if (glyphBits > 32 || advanceBits > 32)
        return;
    // Font, colour, y and height carry from record to record: a record changes only the fields its
    // flags name.
    TextChar::Run style;
    // The pen x also carries over, so a record without an x offset continues where the last one
    // ended.
    double x = 0;
    while (r.ok() && !r.atEnd()) {
        const std::uint8_t flags = r.u8();
        if (flags == 0)
            break;
        if (flags & 0x08)
            style.fontId = r.u16();
        if (flags & 0x04)
            style.color = tagCode == tags::DefineText2 ? ReadRgba(r) : ReadRgb(r);
        if (flags & 0x01)
            x = r.s16();
        if (flags & 0x02)
            style.y = r.s16();
        if (flags & 0x08)
            style.height = r.u16();
        const int count = r.u8();
        TextChar::Run run = style;
        run.glyphs.clear();
        for (int i = 0; i < count && r.ok(); ++i) {
            const std::uint32_t index = r.ub(glyphBits);
            const std::int32_t advance = r.sb(advanceBits);
            // A glyph sits at the pen before its advance: x 0 with advances 200 and 150 places
            // glyphs at 0 and 200 and leaves the pen at 350.
            run.glyphs.push_back({index, x});
            x += advance;
        }
        r.align();
        // A run cut short by the end of the tag is dropped whole.
        if (r.ok())
            text.runs.push_back(std::move(run));
    }
}

}  // namespace flash::movie

namespace flash::movie {

namespace {

// The zone table's 16-bit floats, as the authoring tool writes them: sign, 5-bit exponent,
// 10-bit mantissa whose top bit is the leading one (no hidden bit), exponent biased by 16.
// Measured on real tables: cap and x heights and stem edges come out in ems this way.
float ZoneFloat(std::uint16_t u)
{
    const int e = (u >> 10) & 31;
    // Example: 0x4600 gives e 17 and mantissa 512, so 0.5 times 2 to the 1, which is 1.0.
    const double v = std::ldexp(double(u & 1023) / 1024.0, e - 16);
    return float((u & 0x8000) ? -v : v);
}

}  // namespace

void ReadAlignZones(Reader& r, FontChar& font)
{
    // Set even when the table fails, so the font still counts as hinted.
    font.hasAlignZones = true;
    // The thickness hint is the top two bits.
    font.csmHint = int(r.u8() >> 6);
    if (!r.ok())
        return;
    font.zones.clear();
    // One record per glyph; anything after the glyphs, or a record cut short, is left out.
    while (font.zones.size() < font.glyphs.size() && r.remaining() > 0) {
        const int count = r.u8();
        float data[2][2] = {{0, 0}, {0, 0}};
        // Only the first two data are kept; the rest are read to stay in step.
        for (int i = 0; i < count && r.ok(); ++i) {
            const float coordinate = ZoneFloat(r.u16()), range = ZoneFloat(r.u16());
            if (i < 2) {
                data[i][0] = coordinate;
                data[i][1] = range;
            }
        }
        const std::uint8_t mask = r.u8();
        // A record without its mask is dropped.
        if (!r.ok())
            break;
        geom::GlyphZones z;
        // The first datum runs along x (left edge, thickness), the second along y (bottom, height).
        z.hasX = (mask & 0x01) && count >= 1;
        // Example: coordinate 0.1 and range 0.05 give x0 0.1 and x1 0.15.
        z.hasY = (mask & 0x02) && count >= 2;
        z.x0 = data[0][0];
        z.x1 = data[0][0] + data[0][1];
        z.y0 = data[1][0];
        z.y1 = data[1][0] + data[1][1];
        font.zones.push_back(z);
    }
}

geom::TextRendering ReadTextSettings(std::uint8_t flags, float thickness, float sharpness)
{
    geom::TextRendering t;
    // The top two bits are 1 for advanced anti-aliasing; bits 3 to 5 pick the grid fit, 1 pixel, 2
    // subpixel, anything else none.
    t.advanced = (flags >> 6) == 1;
    const int fit = (flags >> 3) & 7;
    t.gridFit = fit == 1 ? geom::GridFit::Pixel : fit == 2 ? geom::GridFit::Subpixel : geom::GridFit::None;
    t.thickness = geom::TextRendering::ClampThickness(thickness);
    t.sharpness = geom::TextRendering::ClampSharpness(sharpness);
    return t;
}

}  // namespace flash::movie
