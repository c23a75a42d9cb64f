#pragma once

#include "flash/geom/GlyphHints.h"
#include "flash/geom/ShapeGeometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

namespace flash::render {

// Hinted glyph outlines per (glyph, whole-pixel size, grid mode): building one walks the
// outline, and text draws the same few glyphs every frame. Bounded: when full it starts over.
class GlyphCache {
public:
    struct Key {
        std::uint64_t glyphId;
        int pixelsPerEmX, pixelsPerEmY;
        geom::GridFit gridFit;
        auto tie() const { return std::tie(glyphId, pixelsPerEmX, pixelsPerEmY, gridFit); }
        bool operator<(const Key& o) const { return tie() < o.tie(); }
    };
    static constexpr std::size_t kMaxEntries = 4096;

    // The glyph's outline in pixels from its origin, hinted with its zones.
    std::shared_ptr<const geom::ShapeGeometry> hinted(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info, int pixelsPerEmX,
                                                      int pixelsPerEmY);
    std::size_t size() const { return m_entries.size(); }

private:
    std::map<Key, std::shared_ptr<const geom::ShapeGeometry>> m_entries;
};

// The outline of every fill and stroke of `glyph` hinted as `HintedOutline` does; x in thirds
// of a pixel for subpixel fitting.
geom::ShapeGeometry HintGlyph(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info, int pixelsPerEmX, int pixelsPerEmY);

}  // namespace flash::render
