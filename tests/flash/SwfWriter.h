#pragma once

// A tiny SWF writer for the engine's own fixtures: bit fields, tags, shapes and placements.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace tessaly::test {

class BitWriter {
public:
    void ub(std::uint32_t v, int bits);
    void sb(std::int32_t v, int bits) { ub(std::uint32_t(v) & (bits >= 32 ? 0xffffffffu : ((1u << bits) - 1)), bits); }
    void align();
    void u8(int v);
    void u16(int v);
    void u32(std::uint32_t v);
    void bytes(const QByteArray& b);
    // The bits a signed value needs.
    static int SBits(std::int32_t v);
    QByteArray data();

private:
    QByteArray m_out;
    std::uint8_t m_cur = 0;
    int m_used = 0;
};

struct Rgba {
    int r, g, b, a = 255;
};

// DefineShape3/4 body builder with absolute coordinates in twips.
class ShapeBuilder {
public:
    int solid(Rgba c);  // returns the 1-based fill index
    // Linear (0x10) or radial (0x12) gradient; matrix scale/translate only.
    // Focal radial (0x13) takes `focal` (-1 to 1); interpolation 1 blends in linear light.
    int gradient(int type, double scale, double tx, double ty, const std::vector<std::pair<int, Rgba>>& stops, int spread = 0,
        int interpolation = 0, double focal = 0);
    // Bitmap fill (0x40..0x43) with a uniform scale from bitmap pixels to twips.
    int bitmap(int type, int bitmapId, double scale);
    // join: 0 round, 1 bevel, 2 miter (DefineShape4 writes it; older versions round).
    // Caps: 0 round, 1 none, 2 square (DefineShape4 only, as are joins and noClose).
    int line(int widthTwips, Rgba c, int join = 0, int startCap = 0, int endCap = 0, bool noClose = false);
    // A line whose thickness does not follow its clip's horizontal or vertical scale
    // (DefineShape4 only).
    int lineKeepingWidth(int widthTwips, Rgba c, bool noHScale, bool noVScale);
    ShapeBuilder& style(int fill0, int fill1, int line = -1);  // -1 leaves the line style as it is
    ShapeBuilder& moveTo(int x, int y);
    ShapeBuilder& lineTo(int x, int y);
    ShapeBuilder& curveTo(int cx, int cy, int x, int y);
    // Declared bounds in twips (default: generous, far beyond any drawing).
    ShapeBuilder& bounds(int x0, int y0, int x1, int y1);
    // Tag body: id, bounds, styles, records. version 3 or 4 (4 can ask for nonzero winding).
    QByteArray define(int id, int version = 3, bool nonZero = false) const;
    // Only the SHAPE part: bit counts and records (glyphs, morph edges).
    QByteArray shapeRecords() const;

private:
    struct Rec {
        int kind;  // 0 style, 1 move, 2 line, 3 curve
        int a, b, c, d;
    };
    std::vector<QByteArray> m_fills, m_lines;
    std::vector<int> m_joins;
    std::vector<int> m_ends;  // start cap | end cap << 2 | noClose << 4 | noVScale << 5 | noHScale << 6
    std::vector<Rec> m_recs;
    int m_bounds[4] = {-200000, 200000, -200000, 200000};  // x0, x1, y0, y1
};

struct Place {
    int depth = 1;
    int character = 0;  // 0: move only
    bool move = false;
    double tx = 0, ty = 0, scale = 1;
    bool hasCx = false;
    int mult[4] = {256, 256, 256, 256};
    int add[4] = {0, 0, 0, 0};
    int ratio = -1;
    int clipDepth = 0;
    int blendMode = 0;  // PlaceObject3 when set
    QByteArray filters;  // a filter list (count, then filters): PlaceObject3 when set
    double rotation = 0;         // degrees, about the origin, after the scale
    bool cacheAsBitmap = false;  // PlaceObject3 when set
    int background = -1;         // 0xRRGGBB opaque background: PlaceObject3 when set
};
// A filter list with one blur filter, sizes in stage pixels.
QByteArray BlurFilterList(double blurX, double blurY, int passes);
QByteArray PlaceObject2(const Place& p);
// Character `character` at `depth`, moved by (tx, ty) twips.
QByteArray PlaceAt(int depth, int character, double tx = 0, double ty = 0);
// DefineShape3 body of a solid rectangle from (x0, y0) to (x1, y1) twips.
QByteArray Square(int id, Rgba c, int x0, int y0, int x1, int y1);

class SwfWriter {
public:
    SwfWriter(int widthPx, int heightPx, double frameRate = 24, int version = 10);
    void tag(int code, const QByteArray& body);
    void background(Rgba c);
    void showFrame() { tag(1, {}); ++m_frames; }
    // The finished file: 'F' plain, 'C' zlib, 'Z' LZMA.
    QByteArray finish(char signature = 'F') const;

private:
    int m_w, m_h, m_version, m_frames = 0;
    double m_rate;
    QByteArray m_tags;
};

QByteArray MatrixBytes(double scale, double tx, double ty);
// Any matrix: a b c d as the format orders them (x' = a x + c y + tx, y' = b x + d y + ty).
QByteArray MatrixBytes(double a, double b, double c, double d, double tx, double ty);

// Action bytes for DoAction, DoInitAction, clip and button actions.
class ActionWriter {
public:
    struct Push {
        enum Kind { String, Number, Int, Null, Undefined, Bool, Register } kind;
        QByteArray s;
        double n = 0;
        Push(const char* v) : kind(String), s(v) {}
        Push(double v) : kind(Number), n(v) {}
        Push(int v) : kind(Int), n(v) {}
        static Push null() { return Push(Null); }
        static Push undefined() { return Push(Undefined); }
        static Push boolean(bool v) { Push p(Bool); p.n = v; return p; }
        static Push reg(int r) { Push p(Register); p.n = r; return p; }
    private:
        explicit Push(Kind k) : kind(k) {}
    };
    ActionWriter& push(std::initializer_list<Push> values);
    ActionWriter& op(int code);                          // a one-byte action
    ActionWriter& rec(int code, const QByteArray& body);  // an action with a body
    // Jumps and branches to a label placed later or earlier.
    ActionWriter& jump(int code, const QByteArray& label);
    ActionWriter& label(const QByteArray& name);
    ActionWriter& storeRegister(int r);
    ActionWriter& gotoFrame(int frame0);
    // DefineFunction (registers < 0) or DefineFunction2 with parameters in the given registers
    // (0: by name) and the preload/suppress flags.
    ActionWriter& function(const QByteArray& name, const std::vector<std::pair<int, QByteArray>>& params, const ActionWriter& body,
                           int registers = -1, int flags = 0);
    ActionWriter& trace(const char* text) { return push({text}).op(0x26); }
    QByteArray bytes() const;  // with jumps resolved and an End action
    int size() const { return int(m_out.size()); }

private:
    QByteArray m_out;
    std::vector<std::pair<int, QByteArray>> m_fixups;  // offset of the jump's body -> label
    std::vector<std::pair<QByteArray, int>> m_labels;
};
QByteArray DoAction(const ActionWriter& a);

}  // namespace tessaly::test
