#include "flash/movie/Text.h"

#include "flash/swf/Container.h"

#include <algorithm>

namespace flash::movie {

using namespace swf;

namespace {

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

void ReadFont(Reader& r, int tagCode, FontChar& font, std::size_t& elements)
{
    const std::uint8_t* base = r.here();
    const std::size_t start = r.pos();
    const std::size_t size = r.remaining();
    std::vector<std::size_t> offsets;
    std::size_t tableStart = 0, end = size;
    if (tagCode == tags::DefineFont) {
        const std::size_t first = r.u16();
        const std::size_t count = std::min<std::size_t>(first / 2, size / 2);
        offsets.push_back(first);
        for (std::size_t i = 1; i < count; ++i)
            offsets.push_back(r.u16());
    } else {
        const std::uint8_t flags = r.u8();
        r.u8();  // language
        r.skip(r.u8());  // name
        const std::size_t count = r.u16();
        const bool wide = flags & 0x08;
        tableStart = r.pos() - start;
        for (std::size_t i = 0; i < count && r.ok(); ++i)
            offsets.push_back(wide ? r.u32() : r.u16());
        if (count > 0)
            end = std::min<std::size_t>(size, tableStart + (wide ? r.u32() : r.u16()));  // code table offset
        if (tagCode == tags::DefineFont3)
            font.emSquare = 20480;
    }
    if (!r.ok())
        offsets.clear();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t from = tableStart + offsets[i];
        const std::size_t to = i + 1 < offsets.size() ? tableStart + offsets[i + 1] : end;
        if (from >= to || to > size) {
            font.glyphs.emplace_back();
            continue;
        }
        font.glyphs.push_back(ReadGlyph(Reader(base + from, to - from), elements));
    }
}

void ReadStaticText(Reader& r, int tagCode, TextChar& text)
{
    const int nbits = int(r.ub(5));
    for (int k = 0; k < 4; ++k)
        r.sb(nbits);
    r.align();
    text.matrix = ReadMatrix(r);
    const int glyphBits = r.u8();
    const int advanceBits = r.u8();
    if (glyphBits > 32 || advanceBits > 32)
        return;
    TextChar::Run style;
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
            run.glyphs.push_back({index, x});
            x += advance;
        }
        r.align();
        if (r.ok())
            text.runs.push_back(std::move(run));
    }
}

}  // namespace flash::movie
