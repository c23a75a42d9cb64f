/*
 * Decodes shared record types: colours, matrices, colour transforms, fill and line styles, shape
 * edge records, filter lists and PlaceObject tags. ReadShapeWithStyle reads an initial style set
 * and then calls ReadShapeRecords, which can append more style sets from style-change records. The
 * style readers share ReadCount and ReadColor, whose behaviour depends on the shape version.
 * Bit-packed structures call align before and after, so the byte reads around them start on a
 * whole byte. ColorTransform::apply and after do the per-channel arithmetic for applying and
 * nesting transforms.
 */
#include "flash/swf/Records.h"

#include <algorithm>
#include <cmath>

namespace flash::swf {

namespace {

std::uint8_t Clamp255(double v)
{
    // !(v > 0) sends both negatives and NaN to 0; fractions truncate, so 127.9 gives 127.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return std::uint8_t(v);
}

// Versions 1 and 2 store RGB, leaving alpha at its default 255.
Rgba ReadColor(Reader& r, int shapeVersion) { return shapeVersion >= 3 ? ReadRgba(r) : ReadRgb(r); }

Gradient ReadGradient(Reader& r, int shapeVersion, bool focal)
{
    Gradient g;
    // The header is three bit fields (2 spread, 2 interpolation, 4 count), so at most 15 stops.
    g.spread = int(r.ub(2));
    g.interpolation = int(r.ub(2));
    const int count = int(r.ub(4));
    for (int i = 0; i < count && r.ok(); ++i) {
        GradientStop s;
        s.ratio = r.u8();
        s.color = ReadColor(r, shapeVersion);
        g.stops.push_back(s);
    }
    if (focal)
        g.focal = std::clamp(r.fixed8(), -1.0, 1.0);
    return g;
}

LineStyle ReadLineStyle(Reader& r, int shapeVersion)
{
    LineStyle ls;
    ls.width = r.u16();
    // Before version 4 a line style is only width and colour.
    if (shapeVersion < 4) {
        ls.color = ReadColor(r, shapeVersion);
        return ls;
    }
    ls.startCap = int(r.ub(2));
    ls.join = int(r.ub(2));
    ls.hasFill = r.ub(1);
    ls.noHScale = r.ub(1);
    ls.noVScale = r.ub(1);
    // With the five reserved bits that follow, the flags fill exactly 16 bits: 2+2+1+1+1+1+5+1+2.
    r.ub(1);  // pixel hinting
    r.ub(5);
    ls.noClose = r.ub(1);
    ls.endCap = int(r.ub(2));
    if (ls.join == 2)
        ls.miterLimit = r.fixed8();
    if (ls.hasFill) {
        ls.fill = ReadFillStyle(r, shapeVersion);
        // Non-solid fills leave the colour at the Rgba default, opaque black.
        ls.color = ls.fill.type == FillSolid ? ls.fill.color : Rgba{};
    } else {
        ls.color = ReadRgba(r);
    }
    return ls;
}

std::size_t ReadCount(Reader& r, int shapeVersion)
{
    std::size_t n = r.u8();
    // In version 1 a byte of 255 is a literal count, not the escape to a u16.
    if (n == 0xff && shapeVersion >= 2)
        n = r.u16();
    return n;
}

}  // namespace

Rgba ReadRgb(Reader& r)
{
    Rgba c;
    c.r = r.u8();
    c.g = r.u8();
    c.b = r.u8();
    return c;
}

Rgba ReadRgba(Reader& r)
{
    Rgba c = ReadRgb(r);
    c.a = r.u8();
    return c;
}

Rgba ReadArgb(Reader& r)
{
    Rgba c;
    c.a = r.u8();
    c.r = r.u8();
    c.g = r.u8();
    c.b = r.u8();
    return c;
}

// Optional scale and rotate pairs each carry their own 5-bit width; the translation has its own
// width and is always present. Absent pairs keep the identity. Scales are 16.16 fixed point, so a
// scale field of 65536 gives 1.0.
Matrix ReadMatrix(Reader& r)
{
    Matrix m;
    r.align();
    if (r.ub(1)) {
        const int n = int(r.ub(5));
        m.a = r.fb(n);
        m.d = r.fb(n);
    }
    if (r.ub(1)) {
        const int n = int(r.ub(5));
        m.b = r.fb(n);
        m.c = r.fb(n);
    }
    const int n = int(r.ub(5));
    m.tx = r.sb(n);
    m.ty = r.sb(n);
    r.align();
    return m;
}

Rgba ColorTransform::apply(Rgba c) const
{
    // Red 200 with mr 0.5 and ar 10 gives 110; results clamp into 0..255.
    return Rgba{Clamp255(c.r * mr + ar), Clamp255(c.g * mg + ag), Clamp255(c.b * mb + ab), Clamp255(c.a * ma + aa)};
}

ColorTransform ColorTransform::after(const ColorTransform& in) const
{
    // The composed transform equals applying `in` then this one: multipliers multiply, and in's
    // additions are scaled by this multiplier before this addition. For example, in.mr 2, in.ar
    // 10, mr 0.5, ar 4 gives mr 1, ar 9.
    ColorTransform o;
    o.mr = in.mr * mr;
    o.mg = in.mg * mg;
    o.mb = in.mb * mb;
    o.ma = in.ma * ma;
    o.ar = in.ar * mr + ar;
    o.ag = in.ag * mg + ag;
    o.ab = in.ab * mb + ab;
    o.aa = in.aa * ma + aa;
    return o;
}

ColorTransform ReadColorTransform(Reader& r, bool withAlpha)
{
    ColorTransform cx;
    r.align();
    const bool hasAdd = r.ub(1);
    const bool hasMult = r.ub(1);
    // One 4-bit width serves every field; the add flag comes first in the stream but the
    // multipliers are read first. Multipliers are 8.8, so 256 means 1.0.
    const int n = int(r.ub(4));
    if (hasMult) {
        cx.mr = r.sb(n) / 256.0;
        cx.mg = r.sb(n) / 256.0;
        cx.mb = r.sb(n) / 256.0;
        if (withAlpha)
            cx.ma = r.sb(n) / 256.0;
    }
    if (hasAdd) {
        cx.ar = r.sb(n);
        cx.ag = r.sb(n);
        cx.ab = r.sb(n);
        if (withAlpha)
            cx.aa = r.sb(n);
    }
    r.align();
    return cx;
}

FillStyle ReadFillStyle(Reader& r, int shapeVersion)
{
    FillStyle f;
    f.type = r.u8();
    if (f.type == FillSolid) {
        f.color = ReadColor(r, shapeVersion);
    } else if (IsGradient(f.type)) {
        f.matrix = ReadMatrix(r);
        f.gradient = ReadGradient(r, shapeVersion, f.type == FillFocal);
    } else if (IsBitmap(f.type)) {
        f.bitmapId = r.u16();
        f.matrix = ReadMatrix(r);
    } else {
        // Unknown fill type: the rest of the record cannot be trusted; draw nothing with it.
        f.type = FillSolid;
        f.color = Rgba{0, 0, 0, 0};
        r.skip(r.remaining());
    }
    return f;
}

std::vector<FillStyle> ReadFillStyles(Reader& r, int shapeVersion)
{
    std::vector<FillStyle> out;
    const std::size_t n = ReadCount(r, shapeVersion);
    // Stops early on overrun or end of data, so an oversized count cannot run on past the record.
    for (std::size_t i = 0; i < n && r.ok() && !r.atEnd(); ++i)
        out.push_back(ReadFillStyle(r, shapeVersion));
    return out;
}

std::vector<LineStyle> ReadLineStyles(Reader& r, int shapeVersion)
{
    std::vector<LineStyle> out;
    const std::size_t n = ReadCount(r, shapeVersion);
    for (std::size_t i = 0; i < n && r.ok() && !r.atEnd(); ++i)
        out.push_back(ReadLineStyle(r, shapeVersion));
    return out;
}

void ReadShapeRecords(Reader& r, int shapeVersion, Shape& shape)
{
    // fillBits and lineBits are the index widths for style-change records; a new style set
    // replaces them.
    r.align();
    int fillBits = int(r.ub(4));
    int lineBits = int(r.ub(4));
    std::size_t styles = 0;
    // Styles already present count toward kMaxShapeStyles, so the limit covers the initial set
    // too.
    for (const StyleSet& s : shape.styleSets)
        styles += s.fills.size() + s.lines.size();
    // Ends on an end record, an overrun, or the record cap.
    while (r.ok() && shape.records.size() < kMaxShapeRecords) {
        ShapeRecord rec;
        if (r.ub(1) == 0) {
            const std::uint32_t flags = r.ub(5);
            // Five zero flag bits mark the end of the shape.
            if (flags == 0 || !r.ok())
                break;
            rec.kind = ShapeRecord::StyleChange;
            // Flag bits: 1 moveTo, 2 fill0, 4 fill1, 8 line, 16 new styles, each adding its fields
            // in that order.
            if (flags & 1) {
                const int n = int(r.ub(5));
                rec.hasMove = true;
                rec.x = r.sb(n);
                rec.y = r.sb(n);
            }
            if (flags & 2) {
                rec.hasFill0 = true;
                rec.fill0 = r.ub(fillBits);
            }
            if (flags & 4) {
                rec.hasFill1 = true;
                rec.fill1 = r.ub(fillBits);
            }
            if (flags & 8) {
                rec.hasLine = true;
                rec.line = r.ub(lineBits);
            }
            if (flags & 16) {
                StyleSet set;
                set.fills = ReadFillStyles(r, shapeVersion);
                set.lines = ReadLineStyles(r, shapeVersion);
                fillBits = int(r.ub(4));
                lineBits = int(r.ub(4));
                styles += set.fills.size() + set.lines.size();
                // Past the limit the loop stops; neither this set nor this record is kept.
                if (!r.ok() || styles > kMaxShapeStyles)
                    break;
                rec.newStyles = std::int32_t(shape.styleSets.size());
                shape.styleSets.push_back(std::move(set));
            }
        } else {
            const bool straight = r.ub(1);
            // The width is stored minus two, so the 4-bit field covers 2..17 bits.
            const int n = int(r.ub(4)) + 2;
            if (straight) {
                rec.kind = ShapeRecord::Straight;
                // A general line carries both deltas; otherwise a vertical flag picks y alone or x
                // alone.
                if (r.ub(1)) {
                    rec.x = r.sb(n);
                    rec.y = r.sb(n);
                } else if (r.ub(1)) {
                    rec.y = r.sb(n);
                } else {
                    rec.x = r.sb(n);
                }
            } else {
                rec.kind = ShapeRecord::Curve;
                rec.cx = r.sb(n);
                rec.cy = r.sb(n);
                rec.x = r.sb(n);
                rec.y = r.sb(n);
            }
            if (!r.ok())
                break;
        }
        shape.records.push_back(rec);
    }
    // At least one style set always exists, so styleSets[0] can be indexed.
    if (shape.styleSets.empty())
        shape.styleSets.emplace_back();
}

Shape ReadShapeWithStyle(Reader& r, int shapeVersion)
{
    Shape s;
    StyleSet set;
    set.fills = ReadFillStyles(r, shapeVersion);
    set.lines = ReadLineStyles(r, shapeVersion);
    s.styleSets.push_back(std::move(set));
    ReadShapeRecords(r, shapeVersion, s);
    return s;
}

std::vector<Filter> ReadFilterList(Reader& r)
{
    std::vector<Filter> out;
    // Up to 255 filters are parsed to keep the position right, though only kMaxFilters are kept.
    const int n = r.u8();
    for (int i = 0; i < n && r.ok(); ++i) {
        Filter f;
        f.type = r.u8();
        switch (f.type) {
        case Filter::DropShadow:
            f.color = ReadRgba(r);
            f.blurX = r.fixed16();
            f.blurY = r.fixed16();
            f.angle = r.fixed16();
            f.distance = r.fixed16();
            f.strength = r.fixed8();
            // These flags and the 5-bit pass count make up one byte.
            f.inner = r.ub(1);
            f.knockout = r.ub(1);
            f.compositeSource = r.ub(1);
            f.passes = int(r.ub(5));
            break;
        case Filter::Blur:
            f.blurX = r.fixed16();
            f.blurY = r.fixed16();
            f.passes = int(r.ub(5));
            r.ub(3);
            break;
        case Filter::Glow:
            f.color = ReadRgba(r);
            f.blurX = r.fixed16();
            f.blurY = r.fixed16();
            f.strength = r.fixed8();
            f.inner = r.ub(1);
            f.knockout = r.ub(1);
            f.compositeSource = r.ub(1);
            f.passes = int(r.ub(5));
            break;
        case Filter::Bevel:
            // Files store the highlight first, whatever the format's description says.
            f.highlight = ReadRgba(r);
            f.color = ReadRgba(r);  // shadow
            f.blurX = r.fixed16();
            f.blurY = r.fixed16();
            f.angle = r.fixed16();
            f.distance = r.fixed16();
            f.strength = r.fixed8();
            f.inner = r.ub(1);
            f.knockout = r.ub(1);
            f.compositeSource = r.ub(1);
            f.onTop = r.ub(1);
            // Bevel and gradient filters spend a bit on onTop, leaving four bits for passes.
            f.passes = int(r.ub(4));
            break;
        case Filter::GradientGlow:
        case Filter::GradientBevel: {
            // All colours come first, then all ratios, both of the same count.
            const int count = r.u8();
            for (int k = 0; k < count && r.ok(); ++k)
                f.colors.push_back(ReadRgba(r));
            for (int k = 0; k < count && r.ok(); ++k)
                f.ratios.push_back(r.u8());
            f.blurX = r.fixed16();
            f.blurY = r.fixed16();
            f.angle = r.fixed16();
            f.distance = r.fixed16();
            f.strength = r.fixed8();
            f.inner = r.ub(1);
            f.knockout = r.ub(1);
            f.compositeSource = r.ub(1);
            f.onTop = r.ub(1);
            f.passes = int(r.ub(4));
            break;
        }
        case Filter::Convolution: {
            f.matrixX = r.u8();
            f.matrixY = r.u8();
            f.divisor = r.f32();
            f.bias = r.f32();
            const std::size_t cells = std::size_t(f.matrixX) * std::size_t(f.matrixY);
            // Each kernel cell is four bytes; when too few remain, overrun is forced so the filter
            // is dropped and the list ends. 255 by 255 gives 65025 cells, or 260100 bytes.
            if (cells * 4 > r.remaining()) {
                r.skip(r.remaining() + 1);
                break;
            }
            for (std::size_t k = 0; k < cells; ++k)
                f.kernel.push_back(r.f32());
            f.color = ReadRgba(r);
            r.ub(6);
            f.clamp = r.ub(1);
            f.preserveAlpha = r.ub(1);
            break;
        }
        case Filter::ColorMatrix:
            // Twenty floats, row after row, as stored.
            for (float& v : f.matrix)
                v = r.f32();
            break;
        default:
            r.skip(r.remaining() + 1);  // unknown filter: the list cannot be followed further
            break;
        }
        // An overrun means a truncated filter, which is dropped along with any that follow.
        if (!r.ok())
            break;
        // Past the cap, filters are parsed but discarded.
        if (out.size() < kMaxFilters)
            out.push_back(std::move(f));
    }
    return out;
}

PlaceObject ReadPlaceObject(Reader& r, int tagCode, int swfVersion)
{
    PlaceObject p;
    // Tag 4 always has a character and matrix; its RGB-only colour transform is present only if
    // bytes remain.
    if (tagCode == 4) {
        p.version = 1;
        p.hasCharacter = true;
        p.characterId = r.u16();
        p.depth = r.u16();
        p.hasMatrix = true;
        p.matrix = ReadMatrix(r);
        if (!r.atEnd()) {
            p.hasColorTransform = true;
            p.colorTransform = ReadColorTransform(r, false);
        }
        return p;
    }
    // Code 70 adds a second flag byte; every other code is read as version 2, with f2 zero.
    p.version = tagCode == 70 ? 3 : 2;
    const std::uint8_t f1 = r.u8();
    const std::uint8_t f2 = p.version == 3 ? r.u8() : 0;
    p.hasClipActions = f1 & 0x80;
    p.hasClipDepth = f1 & 0x40;
    p.hasName = f1 & 0x20;
    p.hasRatio = f1 & 0x10;
    p.hasColorTransform = f1 & 0x08;
    p.hasMatrix = f1 & 0x04;
    p.hasCharacter = f1 & 0x02;
    p.move = f1 & 0x01;
    const bool hasImage = f2 & 0x10;
    const bool hasClassName = f2 & 0x08;
    p.hasCacheAsBitmap = f2 & 0x04;
    p.hasBlendMode = f2 & 0x02;
    p.hasFilters = f2 & 0x01;
    p.hasVisible = f2 & 0x20;
    const bool hasBackground = f2 & 0x40;
    p.depth = r.u16();
    // A class name is read when flagged, or when both the image and character flags are set.
    if (hasClassName || (hasImage && p.hasCharacter))
        p.className = r.cstring();
    if (p.hasCharacter)
        p.characterId = r.u16();
    if (p.hasMatrix)
        p.matrix = ReadMatrix(r);
    if (p.hasColorTransform)
        p.colorTransform = ReadColorTransform(r, true);
    if (p.hasRatio)
        p.ratio = r.u16();
    if (p.hasName)
        p.name = r.cstring();
    if (p.hasClipDepth)
        p.clipDepth = r.u16();
    if (p.hasFilters)
        p.filters = ReadFilterList(r);
    if (p.hasBlendMode)
        p.blendMode = r.u8();
    if (p.hasCacheAsBitmap)
        p.cacheAsBitmap = r.u8() != 0;
    if (p.hasVisible)
        p.visible = r.u8() != 0;
    if (hasBackground) {
        p.hasOpaqueBackground = true;
        p.opaqueBackground = ReadRgba(r);
    }
    // Clip actions take the rest of the tag unparsed.
    if (p.hasClipActions)
        p.clipActions = r.rest();
    (void)swfVersion;
    return p;
}

}  // namespace flash::swf
