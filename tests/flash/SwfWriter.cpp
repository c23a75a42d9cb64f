/*
 * Builds SWF byte streams for test fixtures. BitWriter packs bit fields most significant bit first
 * and writes multi-byte integers little-endian, padding to a byte boundary before each byte write.
 * ShapeBuilder collects fill styles, line styles and path records and serialises them into
 * DefineShape bodies. The free helpers encode matrices, placements and filter lists. SwfWriter
 * wraps finished tag bodies with tag headers and adds the file header, optionally compressing the
 * data. ActionWriter assembles action bytecode, recording jump placeholders and labels that
 * bytes() resolves into relative offsets.
 */
#include "tests/flash/SwfWriter.h"

#include <cstring>

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace tessaly::test {

// Only the low `bits` bits of v are written, highest first; a byte is flushed once eight bits have
// collected.
void BitWriter::ub(std::uint32_t v, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        m_cur = std::uint8_t((m_cur << 1) | ((v >> i) & 1u));
        if (++m_used == 8) {
            m_out.append(char(m_cur));
            m_cur = 0;
            m_used = 0;
        }
    }
}

void BitWriter::align()
{
    // Pads with zero bits up to the next byte boundary and does nothing when already aligned.
    if (m_used > 0)
        ub(0, 8 - m_used);
}

void BitWriter::u8(int v)
{
    align();
    m_out.append(char(v & 0xff));
}

void BitWriter::u16(int v)
{
    // Little-endian: 0x1234 is written as 0x34 and then 0x12.
    u8(v);
    u8(v >> 8);
}

void BitWriter::u32(std::uint32_t v)
{
    u16(int(v & 0xffff));
    u16(int(v >> 16));
}

void BitWriter::bytes(const QByteArray& b)
{
    align();
    m_out.append(b);
}

int BitWriter::SBits(std::int32_t v)
{
    int n = 1;
    // Finds the smallest n whose two's-complement range holds v, capped at 32: 5 needs 4 bits
    // (range -8..7), 0 and -1 need 1, 32768 needs 17.
    while (n < 32 && (v < -(1 << (n - 1)) || v >= (1 << (n - 1))))
        ++n;
    return n;
}

QByteArray BitWriter::data()
{
    // Aligning here keeps a partial byte from being lost; later writes start on a fresh byte.
    align();
    return m_out;
}

QByteArray MatrixBytes(double scale, double tx, double ty)
{
    BitWriter w;
    // A scale of exactly 1 omits the scale field. Otherwise x and y get the same 16.16 value, so
    // 0.5 becomes 32768 and is written in 17 bits.
    if (scale != 1) {
        const std::int32_t s = std::int32_t(std::lround(scale * 65536));
        const int n = BitWriter::SBits(s);
        w.ub(1, 1);
        w.ub(std::uint32_t(n), 5);
        w.sb(s, n);
        w.sb(s, n);
    } else {
        w.ub(0, 1);
    }
    // No rotate or skew field; the translation is rounded to whole twips.
    w.ub(0, 1);
    const std::int32_t x = std::int32_t(std::lround(tx)), y = std::int32_t(std::lround(ty));
    const int n = std::max(BitWriter::SBits(x), BitWriter::SBits(y));
    w.ub(std::uint32_t(n), 5);
    w.sb(x, n);
    w.sb(y, n);
    return w.data();
}

// Always writes the scale pair (a, d) and then the rotate/skew pair (b, c), each with its own bit
// count, so zero terms still take space.
QByteArray MatrixBytes(double a, double b, double c, double d, double tx, double ty)
{
    BitWriter w;
    const auto pair = [&w](double p, double q) {
        const std::int32_t x = std::int32_t(std::lround(p * 65536)), y = std::int32_t(std::lround(q * 65536));
        const int n = std::max(BitWriter::SBits(x), BitWriter::SBits(y));
        w.ub(std::uint32_t(n), 5);
        w.sb(x, n);
        w.sb(y, n);
    };
    w.ub(1, 1);
    pair(a, d);
    w.ub(1, 1);
    pair(b, c);
    const std::int32_t x = std::int32_t(std::lround(tx)), y = std::int32_t(std::lround(ty));
    const int n = std::max(BitWriter::SBits(x), BitWriter::SBits(y));
    w.ub(std::uint32_t(n), 5);
    w.sb(x, n);
    w.sb(y, n);
    return w.data();
}

namespace {

QByteArray ColorBytes(Rgba c)
{
    QByteArray b;
    b.append(char(c.r));
    b.append(char(c.g));
    b.append(char(c.b));
    b.append(char(c.a));
    return b;
}

}  // namespace

int ShapeBuilder::solid(Rgba c)
{
    // Fill type 0 is a solid colour. The returned index is 1-based because index 0 means no fill
    // in style().
    m_fills.push_back(QByteArray(1, '\0') + ColorBytes(c));
    return int(m_fills.size());
}

int ShapeBuilder::gradient(int type, double scale, double tx, double ty, const std::vector<std::pair<int, Rgba>>& stops, int spread,
    int interpolation, double focal)
{
    QByteArray b(1, char(type));
    b += MatrixBytes(scale, tx, ty);
    // The spread mode goes in the top two bits, interpolation in the next two and the stop count
    // in the low four.
    b.append(char((spread << 6) | (interpolation << 4) | int(stops.size())));
    for (const auto& [ratio, c] : stops) {
        b.append(char(ratio));
        b += ColorBytes(c);
    }
    // The focal point is signed 8.8 fixed point, little-endian: -0.5 becomes -128, written as
    // 0x80, 0xFF.
    if (type == 0x13) {
        const int f = int(std::lround(focal * 256));
        b.append(char(f & 0xff));
        b.append(char((f >> 8) & 0xff));
    }
    m_fills.push_back(b);
    return int(m_fills.size());
}

int ShapeBuilder::bitmap(int type, int bitmapId, double scale)
{
    QByteArray b(1, char(type));
    // The bitmap id is little-endian and is followed by a scale-only matrix at the origin.
    b.append(char(bitmapId & 0xff));
    b.append(char(bitmapId >> 8));
    b += MatrixBytes(scale, 0, 0);
    m_fills.push_back(b);
    return int(m_fills.size());
}

int ShapeBuilder::line(int width, Rgba c, int join, int startCap, int endCap, bool noClose)
{
    // Joins and cap flags live in vectors parallel to m_lines, with the same index; only the
    // version 4 output reads them.
    m_joins.push_back(join);
    m_ends.push_back(startCap | endCap << 2 | int(noClose) << 4);
    QByteArray b;
    b.append(char(width & 0xff));
    b.append(char(width >> 8));
    b += ColorBytes(c);
    m_lines.push_back(b);
    return int(m_lines.size());
}

int ShapeBuilder::lineKeepingWidth(int width, Rgba c, bool noHScale, bool noVScale)
{
    const int index = line(width, c);
    // Sets bit 6 for noHScale and bit 5 for noVScale, matching the layout documented on m_ends.
    m_ends.back() |= int(noHScale) << 6 | int(noVScale) << 5;
    return index;
}

ShapeBuilder& ShapeBuilder::style(int fill0, int fill1, int line)
{
    // A style record keeps fill0, fill1 and line in a, b and c; line -1 tells shapeRecords to
    // leave the line bit clear.
    m_recs.push_back({0, fill0, fill1, line, 0});
    return *this;
}

ShapeBuilder& ShapeBuilder::moveTo(int x, int y)
{
    m_recs.push_back({1, x, y, 0, 0});
    return *this;
}

ShapeBuilder& ShapeBuilder::lineTo(int x, int y)
{
    m_recs.push_back({2, x, y, 0, 0});
    return *this;
}

ShapeBuilder& ShapeBuilder::curveTo(int cx, int cy, int x, int y)
{
    m_recs.push_back({3, cx, cy, x, y});
    return *this;
}

ShapeBuilder& ShapeBuilder::bounds(int x0, int y0, int x1, int y1)
{
    // Stored as x0, x1, y0, y1 because that is the order rect() writes them.
    m_bounds[0] = x0;
    m_bounds[1] = x1;
    m_bounds[2] = y0;
    m_bounds[3] = y1;
    return *this;
}

QByteArray ShapeBuilder::define(int id, int version, bool nonZero) const
{
    BitWriter w;
    w.u16(id);
    // Bounds: generous unless given; the engine draws from the edges.
    auto rect = [&w, this] {
        int n = 1;
        for (int v : m_bounds)
            n = std::max(n, BitWriter::SBits(v));
        w.ub(std::uint32_t(n), 5);
        for (int v : m_bounds)
            w.sb(v, n);
        w.align();
    };
    rect();
    if (version == 4) {
        // Version 4 writes the same rectangle again as the edge bounds, then a flag byte where
        // 0x04 selects nonzero winding.
        rect();
        w.u8(nonZero ? 0x04 : 0);
    }
    // Each style count is one byte; the styles themselves were already encoded when they were
    // added.
    w.u8(int(m_fills.size()));
    for (const QByteArray& f : m_fills)
        w.bytes(f);
    w.u8(int(m_lines.size()));
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const QByteArray& l = m_lines[i];
        if (version == 4) {
            // LINESTYLE2: the caps and join asked for (miter limit 3), colour, no fill
            w.bytes(l.left(2));
            // First flag byte: start cap in bits 6-7, join in bits 4-5, noHScale in bit 2 and
            // noVScale in bit 1.
            w.u8((m_ends[i] & 3) << 6 | m_joins[i] << 4 | (m_ends[i] >> 5 & 3) << 1);
            // Second flag byte: noClose in bit 2 and end cap in bits 0-1.
            w.u8((m_ends[i] >> 4 & 1) << 2 | (m_ends[i] >> 2 & 3));
            // Only a miter join carries a limit, here 3 in 8.8 fixed point.
            if (m_joins[i] == 2)
                w.u16(3 * 256);
            w.bytes(l.mid(2));
        } else {
            w.bytes(l);
        }
    }
    // The shape records follow the line styles directly.
    w.bytes(shapeRecords());
    return w.data();
}

QByteArray ShapeBuilder::shapeRecords() const
{
    BitWriter w;
    // Style indices are always written in 4 bits, so the indices used in style() have to fit in
    // that field.
    const int fillBits = 4, lineBits = 4;
    w.ub(fillBits, 4);
    w.ub(lineBits, 4);
    int px = 0, py = 0;
    for (const Rec& r : m_recs) {
        // Style-change record: a 0 type bit and five flags. Both fill bits are always set, and the
        // line bit is set only when c >= 0.
        if (r.kind == 0) {
            w.ub(0, 1);
            const bool line = r.c >= 0;
            w.ub(0, 1);             // no new styles
            w.ub(line ? 1 : 0, 1);  // line
            w.ub(1, 1);             // fill1
            w.ub(1, 1);             // fill0
            w.ub(0, 1);             // move
            w.ub(std::uint32_t(r.a), fillBits);
            w.ub(std::uint32_t(r.b), fillBits);
            if (line)
                w.ub(std::uint32_t(r.c), lineBits);
        } else if (r.kind == 1) {
            // Move record: a non-edge record with only the move flag set. It carries absolute
            // coordinates and resets the pen position that later edges are measured from.
            w.ub(0, 1);
            w.ub(0, 4);
            w.ub(1, 1);
            const int n = std::max(BitWriter::SBits(r.a), BitWriter::SBits(r.b));
            w.ub(std::uint32_t(n), 5);
            w.sb(r.a, n);
            w.sb(r.b, n);
            px = r.a;
            py = r.b;
        } else if (r.kind == 2) {
            // Edges store deltas from the pen, and their bit count is written minus 2, so it is at
            // least 2. For example, from (0, 0) to (100, 0), dx needs 8 bits and the field holds
            // 6.
            const int dx = r.a - px, dy = r.b - py;
            const int n = std::max({BitWriter::SBits(dx), BitWriter::SBits(dy), 2});
            w.ub(1, 1);
            w.ub(1, 1);
            w.ub(std::uint32_t(n - 2), 4);
            w.ub(1, 1);  // general line
            w.sb(dx, n);
            w.sb(dy, n);
            px = r.a;
            py = r.b;
        } else {
            // The control point is a delta from the pen and the anchor is a delta from the control
            // point; the pen ends on the anchor.
            const int cdx = r.a - px, cdy = r.b - py, adx = r.c - r.a, ady = r.d - r.b;
            const int n = std::max({BitWriter::SBits(cdx), BitWriter::SBits(cdy), BitWriter::SBits(adx), BitWriter::SBits(ady), 2});
            w.ub(1, 1);
            w.ub(0, 1);
            w.ub(std::uint32_t(n - 2), 4);
            w.sb(cdx, n);
            w.sb(cdy, n);
            w.sb(adx, n);
            w.sb(ady, n);
            px = r.c;
            py = r.d;
        }
    }
    // Six zero bits form the end record: a non-edge record with every flag clear.
    w.ub(0, 6);  // end of shape
    return w.data();
}

QByteArray PlaceAt(int depth, int character, double tx, double ty)
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.tx = tx;
    p.ty = ty;
    return PlaceObject2(p);
}

QByteArray Square(int id, Rgba c, int x0, int y0, int x1, int y1)
{
    ShapeBuilder b;
    // The move comes before the style, and the rectangle is filled through fill1.
    b.moveTo(x0, y0).style(0, b.solid(c)).lineTo(x1, y0).lineTo(x1, y1).lineTo(x0, y1).lineTo(x0, y0);
    return b.define(id);
}

QByteArray PlaceObject2(const Place& p)
{
    BitWriter w;
    // Any PlaceObject3-only field adds a second flag byte; choosing the matching tag code is up to
    // the caller.
    const bool v3 = p.blendMode != 0 || !p.filters.isEmpty() || p.cacheAsBitmap || p.background >= 0;
    // Flag 0x04 is always set because a matrix is always written.
    int flags = 0x04;
    if (p.move)
        flags |= 0x01;
    // Character 0 writes no character id, which makes this a move-only placement.
    if (p.character)
        flags |= 0x02;
    if (p.hasCx)
        flags |= 0x08;
    if (p.ratio >= 0)
        flags |= 0x10;
    if (p.clipDepth)
        flags |= 0x40;
    w.u8(flags);
    if (v3)
        w.u8((p.blendMode != 0 ? 0x02 : 0) | (p.filters.isEmpty() ? 0 : 0x01) | (p.cacheAsBitmap ? 0x04 : 0)
             | (p.background >= 0 ? 0x40 : 0));
    w.u16(p.depth);
    if (p.character)
        w.u16(p.character);
    // A rotated placement needs the full matrix form, with the scale folded into each term.
    if (p.rotation != 0) {
        const double r = p.rotation * 3.14159265358979323846 / 180;
        w.bytes(MatrixBytes(p.scale * std::cos(r), p.scale * std::sin(r), -p.scale * std::sin(r), p.scale * std::cos(r), p.tx, p.ty));
    } else {
        w.bytes(MatrixBytes(p.scale, p.tx, p.ty));
    }
    if (p.hasCx) {
        // A colour transform with alpha: both add and multiply flags are set, 12 bits per value,
        // four multipliers and then four addends.
        w.ub(1, 1);
        w.ub(1, 1);
        w.ub(12, 4);
        for (int m : p.mult)
            w.sb(m, 12);
        for (int a : p.add)
            w.sb(a, 12);
        w.align();
    }
    if (p.ratio >= 0)
        w.u16(p.ratio);
    if (p.clipDepth)
        w.u16(p.clipDepth);
    // The optional fields follow the order of their flag bits: filters, then blend mode, cache
    // flag and background colour.
    if (!p.filters.isEmpty())
        w.bytes(p.filters);
    if (p.blendMode != 0)
        w.u8(p.blendMode);
    if (p.cacheAsBitmap)
        w.u8(1);
    // The background is written as R, G, B and then an opaque alpha of 255.
    if (p.background >= 0) {
        w.u8(p.background >> 16 & 0xff);
        w.u8(p.background >> 8 & 0xff);
        w.u8(p.background & 0xff);
        w.u8(255);
    }
    return w.data();
}

QByteArray BlurFilterList(double blurX, double blurY, int passes)
{
    BitWriter w;
    w.u8(1);  // one filter
    w.u8(1);  // blur
    // Blur sizes are 16.16 fixed point, and the pass count sits in the top five bits, so 2 passes
    // gives 0x10.
    for (double v : {blurX, blurY}) {
        w.u32(std::uint32_t(std::lround(v * 65536)));
    }
    w.u8(passes << 3);
    return w.data();
}

SwfWriter::SwfWriter(int w, int h, double rate, int version) : m_w(w), m_h(h), m_version(version), m_rate(rate) {}

void SwfWriter::tag(int code, const QByteArray& body)
{
    BitWriter w;
    // A body shorter than 63 bytes fits its length in the low six bits; 0x3f marks the long form
    // with a 32-bit length.
    if (body.size() < 0x3f) {
        w.u16((code << 6) | int(body.size()));
    } else {
        w.u16((code << 6) | 0x3f);
        w.u32(std::uint32_t(body.size()));
    }
    m_tags += w.data() + body;
}

void SwfWriter::background(Rgba c)
{
    QByteArray b;
    b.append(char(c.r));
    b.append(char(c.g));
    b.append(char(c.b));
    // SetBackgroundColor takes RGB only, so the alpha is dropped.
    tag(9, b);
}

QByteArray SwfWriter::finish(char signature) const
{
    BitWriter h;
    // The stage rectangle is in twips (20 per pixel), with one bit count taken from the larger
    // dimension.
    const int n = BitWriter::SBits(std::max(m_w, m_h) * 20);
    h.ub(std::uint32_t(n), 5);
    h.sb(0, n);
    h.sb(m_w * 20, n);
    h.sb(0, n);
    h.sb(m_h * 20, n);
    h.align();
    // The frame rate is 8.8 fixed point and the frame count comes from showFrame() calls.
    h.u16(int(std::lround(m_rate * 256)));
    h.u16(m_frames);
    QByteArray body = h.data() + m_tags;
    body.append(char(0));
    body.append(char(0));  // End

    QByteArray file;
    file.append(signature);
    file.append("WS");
    file.append(char(m_version));
    // The length is the uncompressed size, including the 8-byte header, whichever signature is
    // used.
    const std::uint32_t len = std::uint32_t(body.size() + 8);
    for (int i = 0; i < 4; ++i)
        file.append(char((len >> (8 * i)) & 0xff));
    if (signature == 'F')
        return file + body;
    if (signature == 'C') {
        // zlib writes into a buffer of compressBound size, which is then shrunk to the size it
        // reports.
        uLongf outLen = compressBound(uLong(body.size()));
        QByteArray out(qsizetype(outLen), '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &outLen, reinterpret_cast<const Bytef*>(body.constData()), uLong(body.size()));
        out.resize(qsizetype(outLen));
        return file + out;
    }
    // ZWS: compressed length, 5 property bytes, raw LZMA1 data
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The output buffer allows the body size plus 1024 bytes.
    QByteArray out(body.size() + 1024, '\0');
    size_t outPos = 0;
    lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(body.constData()), size_t(body.size()),
                           reinterpret_cast<std::uint8_t*>(out.data()), &outPos, size_t(out.size()));
    out.resize(qsizetype(outPos));
    std::uint8_t props[5];
    lzma_properties_encode(&filters[0], props);
    QByteArray z;
    const std::uint32_t clen = std::uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        z.append(char((clen >> (8 * i)) & 0xff));
    z.append(reinterpret_cast<const char*>(props), 5);
    return file + z + out;
}

ActionWriter& ActionWriter::push(std::initializer_list<Push> values)
{
    QByteArray body;
    for (const Push& p : values) {
        switch (p.kind) {
        case Push::String:
            body.append(char(0));
            body.append(p.s);
            body.append(char(0));
            break;
        case Push::Number: {
            // Doubles are stored high word first.
            body.append(char(6));
            // The double's eight host bytes are copied and their halves swapped; on a
            // little-endian host this puts the high word first.
            QByteArray raw(8, 0);
            std::memcpy(raw.data(), &p.n, 8);
            body.append(raw.mid(4, 4));
            body.append(raw.left(4));
            break;
        }
        case Push::Int: {
            body.append(char(7));
            // The value is truncated to a 32-bit integer and written little-endian.
            const std::uint32_t v = std::uint32_t(std::int32_t(p.n));
            for (int k = 0; k < 4; ++k)
                body.append(char((v >> (8 * k)) & 0xFF));
            break;
        }
        case Push::Null:
            body.append(char(2));
            break;
        case Push::Undefined:
            body.append(char(3));
            break;
        case Push::Bool:
            body.append(char(5));
            body.append(char(p.n != 0));
            break;
        case Push::Register:
            body.append(char(4));
            body.append(char(int(p.n)));
            break;
        }
    }
    return rec(0x96, body);
}

ActionWriter& ActionWriter::op(int code)
{
    m_out.append(char(code));
    return *this;
}

ActionWriter& ActionWriter::rec(int code, const QByteArray& body)
{
    m_out.append(char(code));
    // The body length is 16-bit little-endian.
    m_out.append(char(body.size() & 0xFF));
    m_out.append(char((body.size() >> 8) & 0xFF));
    m_out.append(body);
    return *this;
}

ActionWriter& ActionWriter::jump(int code, const QByteArray& label)
{
    // Two zero bytes hold the place of the offset, and the fixup records where they sit.
    rec(code, QByteArray(2, 0));
    m_fixups.emplace_back(int(m_out.size()) - 2, label);
    return *this;
}

ActionWriter& ActionWriter::label(const QByteArray& name)
{
    // A label is the current output offset, so labels can come before or after the jumps that use
    // them.
    m_labels.emplace_back(name, int(m_out.size()));
    return *this;
}

ActionWriter& ActionWriter::storeRegister(int r) { return rec(0x87, QByteArray(1, char(r))); }

ActionWriter& ActionWriter::gotoFrame(int frame0)
{
    QByteArray b;
    b.append(char(frame0 & 0xFF));
    b.append(char(frame0 >> 8));
    return rec(0x81, b);
}

ActionWriter& ActionWriter::function(const QByteArray& name, const std::vector<std::pair<int, QByteArray>>& params,
                                     const ActionWriter& body, int registers, int flags)
{
    // Calling bytes() also resolves the body's own labels before its End byte is dropped.
    const QByteArray code = body.bytes().chopped(1);  // the body has no End of its own
    QByteArray head = name + '\0';
    head.append(char(params.size() & 0xFF));
    head.append(char(params.size() >> 8));
    // Only DefineFunction2 has the register count and flags, and only it gives each parameter a
    // register byte.
    if (registers >= 0) {
        head.append(char(registers));
        head.append(char(flags & 0xFF));
        head.append(char(flags >> 8));
    }
    for (const auto& [reg, pname] : params) {
        if (registers >= 0)
            head.append(char(reg));
        head.append(pname + '\0');
    }
    // The code size comes after the parameter list, and the body follows the record directly.
    head.append(char(code.size() & 0xFF));
    head.append(char(code.size() >> 8));
    rec(registers >= 0 ? 0x8E : 0x9B, head);
    m_out.append(code);
    return *this;
}

QByteArray ActionWriter::bytes() const
{
    QByteArray out = m_out;
    // Offsets are relative to the end of the jump's body: a body at 10 with its label at 20 gives
    // 8. A repeated label takes its last definition, and an unknown one leaves the offset at 0.
    for (const auto& [at, name] : m_fixups) {
        for (const auto& [l, pos] : m_labels) {
            if (l == name) {
                const int offset = pos - (at + 2);
                out[at] = char(offset & 0xFF);
                out[at + 1] = char((offset >> 8) & 0xFF);
            }
        }
    }
    // A single End action is appended to the resolved copy; m_out itself is left unchanged.
    out.append(char(0));
    return out;
}

QByteArray DoAction(const ActionWriter& a) { return a.bytes(); }

}  // namespace tessaly::test
