#pragma once

#include "flash/geom/ShapeGeometry.h"

#include <QRawFont>
#include <QString>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace flash::player {

// A font of the system standing in for a device font of the movie (_sans, _serif, _typewriter
// or a named family). Glyph outlines come as shapes in units of an em of kEm, so device text is
// drawn through the same path as embedded text: the same picture in real time and stepped, and
// it follows every transform and mask.
class DeviceFont {
public:
    static constexpr double kEm = 1024;

    // The font for a family name and style; never null (an unknown family falls back to the
    // serif face, as the reference player falls back to its default font).
    static std::shared_ptr<DeviceFont> Get(const QString& family, bool bold, bool italic);
    // Which installed families stand for _sans, _serif and _typewriter (empty: the built-in
    // choice). For hosts and test harnesses that install fonts of their own.
    static void SetGenericFamily(const QString& generic, const QString& family);
    // The installed family a name resolves to ("" when none is installed at all).
    static QString ResolveFamily(const QString& family);

    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double leading() const { return m_leading; }
    bool valid() const { return m_primary.isValid(); }

    struct Glyph {
        std::shared_ptr<const geom::ShapeGeometry> shape;  // null for white space and unknown codes
        double advance = 0;                                // em units
        quint32 index = 0;                                 // in the primary face, 0 when from a fallback
    };
    Glyph glyph(char32_t code);
    // The face's pair kerning ('kern' table) in em units; 0 where it has none.
    double kerning(char32_t left, char32_t right);

    static constexpr std::size_t kMaxCachedGlyphs = 8192;

private:
    DeviceFont(const QString& family, bool bold, bool italic);
    std::mutex m_mutex;
    QRawFont m_primary;
    std::vector<QRawFont> m_fallbacks;  // for characters the primary face lacks (CJK and more)
    double m_ascent = 0, m_descent = 0, m_leading = 0;
    std::unordered_map<char32_t, Glyph> m_glyphs;
    std::unordered_map<std::uint32_t, double> m_kerning;  // (left glyph << 16 | right glyph) -> em units
};

// Horizontal pair kerning read from a TrueType 'kern' table (Microsoft or Apple header, format 0
// subtables) in font units. Bounded by the table's own size.
std::unordered_map<std::uint32_t, int> ReadKernTable(const QByteArray& table);

}  // namespace flash::player
