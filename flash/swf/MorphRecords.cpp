/*
 * Parses a morph shape tag into paired start and end styles and two edge lists. ReadMorphFill
 * reads one fill's start and end values, which sit interleaved in the stream, into two FillStyle
 * objects at once. ReadMorphShape skips the bounds, reads the fill and line style pairs, then
 * parses the start edges from the rest of the stream. It then parses the end edges through a
 * second reader placed by the stored offset. Only the start shape gets a style set.
 */
#include "flash/swf/MorphRecords.h"

namespace flash::swf {

namespace {

// The type byte is shared by both halves; each value that can differ appears twice in a row, start
// first.
void ReadMorphFill(Reader& r, FillStyle& a, FillStyle& b)
{
    a.type = b.type = r.u8();
    if (a.type == FillSolid) {
        a.color = ReadRgba(r);
        b.color = ReadRgba(r);
    } else if (IsGradient(a.type)) {
        a.matrix = ReadMatrix(r);
        b.matrix = ReadMatrix(r);
        const std::uint8_t head = r.u8();
        // The gradient header packs spread in the top two bits, interpolation in the next two and
        // the stop count in the low four; 0x53 gives spread 1, interpolation 1, three stops.
        a.gradient.spread = b.gradient.spread = (head >> 6) & 3;
        a.gradient.interpolation = b.gradient.interpolation = (head >> 4) & 3;
        const int n = head & 15;
        // Each pair is start ratio and colour, then end ratio and colour; an overrun ends the
        // loop, so a short record yields fewer stops.
        for (int i = 0; i < n && r.ok(); ++i) {
            GradientStop s, e;
            s.ratio = r.u8();
            s.color = ReadRgba(r);
            e.ratio = r.u8();
            e.color = ReadRgba(r);
            a.gradient.stops.push_back(s);
            b.gradient.stops.push_back(e);
        }
        if (a.type == FillFocal) {
            a.gradient.focal = r.fixed8();
            b.gradient.focal = r.fixed8();
        }
    } else if (IsBitmap(a.type)) {
        a.bitmapId = b.bitmapId = r.u16();
        a.matrix = ReadMatrix(r);
        b.matrix = ReadMatrix(r);
    } else {
        // For an unknown type both halves become transparent solids and the reader is drained, so
        // the style loops in ReadMorphShape stop at atEnd.
        a.type = b.type = FillSolid;
        a.color = b.color = Rgba{0, 0, 0, 0};
        r.skip(r.remaining());
    }
}

// A 0xff byte is replaced by a following u16; unlike ReadCount in Records.cpp there is no version
// check here.
std::size_t Count(Reader& r)
{
    std::size_t n = r.u8();
    if (n == 0xff)
        n = r.u16();
    return n;
}

}  // namespace

MorphShape ReadMorphShape(Reader& r, int version)
{
    MorphShape m;
    // Each rectangle is a 5-bit field width, four signed fields of that width, then byte
    // alignment; version 2 adds two edge-bounds rectangles.
    for (int i = 0; i < (version == 2 ? 4 : 2); ++i) {  // bounds (and edge bounds)
        const int n = int(r.ub(5));
        for (int k = 0; k < 4; ++k)
            r.sb(n);
        r.align();
    }
    if (version == 2)
        r.u8();
    // Byte distance from afterOffset to the end edges.
    const std::uint32_t offset = r.u32();
    const std::size_t afterOffset = r.pos();
    const std::size_t fills = Count(r);
    // Stops on overrun or end of data, so an oversized count yields only the styles actually
    // present.
    for (std::size_t i = 0; i < fills && r.ok() && !r.atEnd(); ++i) {
        FillStyle a, b;
        ReadMorphFill(r, a, b);
        m.startFills.push_back(a);
        m.endFills.push_back(b);
    }
    const std::size_t lines = Count(r);
    for (std::size_t i = 0; i < lines && r.ok() && !r.atEnd(); ++i) {
        LineStyle a, b;
        a.width = r.u16();
        b.width = r.u16();
        if (version == 2) {
            a.startCap = b.startCap = int(r.ub(2));
            a.join = b.join = int(r.ub(2));
            a.hasFill = b.hasFill = r.ub(1);
            a.noHScale = b.noHScale = r.ub(1);
            a.noVScale = b.noVScale = r.ub(1);
            r.ub(1);
            r.ub(5);
            a.noClose = b.noClose = r.ub(1);
            a.endCap = b.endCap = int(r.ub(2));
            if (a.join == 2)
                a.miterLimit = b.miterLimit = r.fixed8();
            // Line colours copy the fill's colour fields, which ReadMorphFill sets only for solid
            // fills.
            if (a.hasFill) {
                ReadMorphFill(r, a.fill, b.fill);
                a.color = a.fill.color;
                b.color = b.fill.color;
            } else {
                a.color = ReadRgba(r);
                b.color = ReadRgba(r);
            }
        } else {
            a.color = ReadRgba(r);
            b.color = ReadRgba(r);
        }
        m.startLines.push_back(a);
        m.endLines.push_back(b);
    }
    // The start shape gets a copy of the start styles as styleSets[0], so its records' style
    // indices resolve; m.end gets none.
    StyleSet set;
    set.fills = m.startFills;
    set.lines = m.startLines;
    m.start.styleSets.push_back(std::move(set));
    // The span's start is here() minus pos, so a fresh reader can later seek by absolute position.
    const std::uint8_t* base = r.here() - r.pos();
    const std::size_t size = r.size();
    // The sub-reader takes everything left, leaving r at its end; shape version 3 affects only
    // records that carry new styles.
    Reader startEdges = r.sub(r.remaining());
    ReadShapeRecords(startEdges, 3, m.start);
    // The end edges start where the offset says, counted from just after the offset field.
    const std::size_t endAt = afterOffset + offset;
    // If the offset field occupied bytes 20..23, afterOffset is 24, and an offset of 100 puts the
    // end edges at 124, wherever the start edges stopped.
    Reader whole(base, size);
    // An offset past the span leaves m.end with no records or style sets.
    if (endAt <= whole.size()) {
        whole.skip(endAt);
        ReadShapeRecords(whole, 3, m.end);
    }
    return m;
}

}  // namespace flash::swf
