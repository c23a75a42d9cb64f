#pragma once

#include "flash/movie/Characters.h"

namespace flash::movie {

// An embedded font's glyph outlines (DefineFont, DefineFont2, DefineFont3). The raw tag stays
// available for what later stages read from it (codes, layout, names).
struct FontChar : RawChar {
    FontChar(std::uint16_t id, int code, QByteArray body) : RawChar(CharKind::Font, id, code, std::move(body)) {}
    std::vector<geom::ShapeGeometry> glyphs;  // in glyph units: an em of 1024 (20480 for DefineFont3)
    double emSquare = 1024;
};

// A static text (DefineText, DefineText2): runs of glyphs from embedded fonts.
struct TextChar : RawChar {
    TextChar(std::uint16_t id, int code, QByteArray body) : RawChar(CharKind::Text, id, code, std::move(body)) {}
    struct Glyph {
        std::uint32_t index;
        double x;  // twips from the text's origin
    };
    struct Run {
        std::uint16_t fontId = 0;
        swf::Rgba color;
        double y = 0;       // baseline, twips
        double height = 0;  // twips
        std::vector<Glyph> glyphs;
    };
    swf::Matrix matrix;
    std::vector<Run> runs;
};

// Parse the bodies after the character id; the element count goes to the caller's budget.
void ReadFont(swf::Reader& r, int tagCode, FontChar& font, std::size_t& elements);
void ReadStaticText(swf::Reader& r, int tagCode, TextChar& text);

}  // namespace flash::movie
