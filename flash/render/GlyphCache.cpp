/*
 * Builds hinted copies of glyph outlines and remembers them by glyph id, whole-pixel size and grid
 * mode. HintGlyph runs every fill and stroke path through HintedOutline and recomputes the bounds
 * from the hinted paths; for subpixel fitting it hints at three times the horizontal size and then
 * shrinks x by a third. GlyphCache::hinted hands out shared results, hinting glyphs with id 0
 * afresh each call.
 */
#include "flash/render/GlyphCache.h"

namespace flash::render {

geom::ShapeGeometry HintGlyph(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info, int pixelsPerEmX, int pixelsPerEmY)
{
    const bool thirds = info.rendering.gridFit == geom::GridFit::Subpixel;
    const QTransform back = QTransform::fromScale(thirds ? 1.0 / 3 : 1.0, 1.0);
    const auto hint = [&](const QPainterPath& p) {
        // A 12-pixel-wide em is hinted at 36 so the zones land on thirds of a pixel, then `back`
        // scales x by 1/3.
        const QPainterPath h = geom::HintedOutline(p, info.zones, info.emSquare, thirds ? 3 * pixelsPerEmX : pixelsPerEmX, pixelsPerEmY);
        return thirds ? back.map(h) : h;
    };
    geom::ShapeGeometry out = glyph;
    out.id = 0;
    QRectF bounds;
    for (geom::ShapeLayer& layer : out.layers) {
        for (geom::FillPath& f : layer.fills) {
            f.path = hint(f.path);
            bounds |= f.path.boundingRect();
        }
        for (geom::StrokePath& s : layer.strokes) {
            s.path = hint(s.path);
            bounds |= s.path.boundingRect();
        }
    }
    // The bounds are widened by one unit on each side and the declared bounds cleared, so only
    // bounds of the hinted outline remain.
    out.boundsTwips = bounds.adjusted(-1, -1, 1, 1);
    out.declaredBoundsTwips = QRectF();
    return out;
}

std::shared_ptr<const geom::ShapeGeometry> GlyphCache::hinted(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info,
                                                              int pixelsPerEmX, int pixelsPerEmY)
{
    // Geometry without an id may change in place: it is hinted afresh each time.
    if (glyph.id == 0)
        return std::make_shared<const geom::ShapeGeometry>(HintGlyph(glyph, info, pixelsPerEmX, pixelsPerEmY));
    // Grid mode is part of the key: the same glyph at one size hints differently for pixel and
    // subpixel fitting.
    const Key key{glyph.id, pixelsPerEmX, pixelsPerEmY, info.rendering.gridFit};
    if (auto it = m_entries.find(key); it != m_entries.end())
        return it->second;
    // A full map is dropped whole; outlines already handed out live on through their shared
    // pointers.
    if (m_entries.size() >= kMaxEntries)
        m_entries.clear();
    auto made = std::make_shared<const geom::ShapeGeometry>(HintGlyph(glyph, info, pixelsPerEmX, pixelsPerEmY));
    m_entries.emplace(key, made);
    return made;
}

}  // namespace flash::render
