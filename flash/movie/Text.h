#pragma once

#include "flash/geom/GlyphHints.h"
#include "flash/movie/Characters.h"

#include <QRectF>
#include <unordered_map>

namespace flash::movie {

// An embedded font's glyph outlines (DefineFont, DefineFont2, DefineFont3). The raw tag stays
// available for what later stages read from it (codes, layout, names).
struct FontChar : RawChar {
    FontChar(std::uint16_t id, int code, QByteArray body) : RawChar(CharKind::Font, id, code, std::move(body)) {}
    std::vector<geom::ShapeGeometry> glyphs;  // in glyph units: an em of 1024 (20480 for DefineFont3)
    double emSquare = 1024;
    // From DefineFont2/3 or DefineFontInfo/DefineFontInfo2 and DefineFontName.
    QString name;
    bool bold = false, italic = false, smallText = false;
    std::vector<std::uint16_t> codes;  // character code of each glyph
    std::unordered_map<std::uint32_t, std::uint32_t> glyphOfCode;
    // Layout (DefineFont2/3 with layout): metrics in glyph units.
    bool hasLayout = false;
    double ascent = 0, descent = 0, leading = 0;
    std::vector<std::int16_t> advances;
    std::unordered_map<std::uint32_t, std::int16_t> kerning;  // (left code << 16 | right code) -> adjustment
    // DefineFontAlignZones: one entry per glyph from the start (a short table leaves the rest
    // without zones).
    bool hasAlignZones = false;
    int csmHint = 0;
    std::vector<geom::GlyphZones> zones;

    const geom::GlyphZones* zonesOf(std::size_t glyph) const { return glyph < zones.size() ? &zones[glyph] : nullptr; }

    // The glyph index of a character, or -1.
    int glyphFor(std::uint32_t code) const
    {
        auto it = glyphOfCode.find(code);
        return it == glyphOfCode.end() ? -1 : int(it->second);
    }
    void indexCodes();
};

// DefineEditText: a text field's definition. Its instances change at run time; this is where
// they start.
struct EditTextChar : RawChar {
    EditTextChar(std::uint16_t id, int code, QByteArray body) : RawChar(CharKind::EditText, id, code, std::move(body)) {}
    QRectF bounds;  // twips
    bool wordWrap = false, multiline = false, password = false, readOnly = false, autoSize = false, noSelect = false,
         border = false, wasStatic = false, html = false, useOutlines = false;
    bool hasFont = false, hasColor = false, hasMaxLength = false, hasLayout = false;
    std::uint16_t fontId = 0;
    QString fontClass;
    double height = 240;  // twips
    swf::Rgba color{0, 0, 0, 255};
    int maxLength = 0;
    int align = 0;  // 0 left, 1 right, 2 centre, 3 justify
    double leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;  // twips
    QByteArray variableName;
    QByteArray initialText;  // as stored: UTF-8 from SWF 6, the system code page before
    // CSMTextSettings of this field: 1 when it asks for advanced anti-aliasing.
    int useFlashType = 0;
    double thickness = 0, sharpness = 0;
    geom::TextRendering rendering;  // the same, as drawing uses it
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
    geom::TextRendering rendering;  // CSMTextSettings
};

// Parse the bodies after the character id; the element count goes to the caller's budget.
void ReadFont(swf::Reader& r, int tagCode, FontChar& font, std::size_t& elements);
void ReadStaticText(swf::Reader& r, int tagCode, TextChar& text);
void ReadEditText(swf::Reader& r, EditTextChar& text);
// DefineFontInfo and DefineFontInfo2 (after the font id): name, style and the glyphs' codes.
void ReadFontInfo(swf::Reader& r, int tagCode, FontChar& font);
// DefineFontAlignZones (after the font id): the thickness hint and each glyph's zones.
void ReadAlignZones(swf::Reader& r, FontChar& font);
// CSMTextSettings flags and values (after the text id) as drawing uses them.
geom::TextRendering ReadTextSettings(std::uint8_t flags, float thickness, float sharpness);

}  // namespace flash::movie
