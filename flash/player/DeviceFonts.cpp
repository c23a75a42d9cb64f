/*
 * Maps device-font names to installed system families and keeps one DeviceFont per requested name
 * and style in a process-wide cache guarded by g_registryMutex. Get builds a key, returns a cached
 * font or resolves the family through ResolveFamily and builds a new one. The constructor loads
 * the primary face at kEm pixels, collects fallback faces, converts the primary face's 'kern'
 * table from ReadKernTable into em units and reads its metrics. glyph() turns outlines into
 * single-fill shapes on demand and caches them per font under that font's own mutex. kerning()
 * maps a character pair to primary-face glyph indices and looks them up in that table.
 * SetGenericFamily changes how generic names resolve and empties the cache so later Get calls
 * resolve again.
 */
#include "flash/player/DeviceFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace flash::player {

namespace {

// Guards g_generic and g_fonts only; fonts are built outside it, so two threads may build the same
// font and the later insert replaces the earlier one in the cache.
std::mutex g_registryMutex;
// Keys are lower-cased generic names; an empty value counts as not set.
QHash<QString, QString> g_generic;  // "_sans" -> family set by the host
// Keyed by the lower-cased requested name, '\x01', then 'b' or '-' and 'i' or '-': "Arial" bold
// upright is stored as "arial\x01b-".
QHash<QString, std::shared_ptr<DeviceFont>> g_fonts;

// Faces metric-compatible with the reference player's Windows fonts first, then common ones.
const QStringList& Candidates(const QString& generic)
{
    static const QStringList sans{"Liberation Sans", "Arimo", "DejaVu Sans", "Noto Sans", "FreeSans", "Nimbus Sans"};
    static const QStringList serif{"Liberation Serif", "Tinos", "DejaVu Serif", "Noto Serif", "FreeSerif", "Nimbus Roman"};
    static const QStringList mono{"Liberation Mono", "Cousine", "DejaVu Sans Mono", "Noto Sans Mono", "FreeMono", "Nimbus Mono PS"};
    // Any other name, "_serif" and unknown names included, gets the serif list.
    if (generic == QLatin1String("_sans"))
        return sans;
    if (generic == QLatin1String("_typewriter"))
        return mono;
    return serif;
}

// Well-known families of other systems and the generic face that stands in for them.
QString GenericFor(const QString& lower)
{
    // Keys are lower-case, so callers pass lowered names. "_vera" is a fourth generic that only
    // ResolveFamily treats specially; a name not in the map gives an empty string.
    static const QHash<QString, QString> map{
        {"arial", "_sans"}, {"helvetica", "_sans"}, {"verdana", "_vera"}, {"tahoma", "_sans"}, {"sans", "_sans"},
        {"sans-serif", "_sans"}, {"bitstream vera sans", "_vera"}, {"times new roman", "_serif"}, {"times", "_serif"},
        {"serif", "_serif"}, {"georgia", "_serif"}, {"courier new", "_typewriter"}, {"courier", "_typewriter"},
        {"monospace", "_typewriter"}, {"bitstream vera sans mono", "_typewriter"}, {"lucida console", "_typewriter"}};
    return map.value(lower);
}

// Every installed-family test in this file goes through QFontDatabase.
bool Installed(const QString& family)
{
    return QFontDatabase::hasFamily(family);
}

// The list order is the preference order; an empty QString means no entry is installed.
QString FirstInstalled(const QStringList& list)
{
    for (const QString& f : list)
        if (Installed(f))
            return f;
    return QString();
}

// A pixel size of kEm makes the raw font's metrics, advances and paths come out directly in em
// units of 1024. No hinting keeps advances at design values. NoFontMerging stops Qt from borrowing
// glyphs from other faces, so missing characters are detected and tried in m_fallbacks instead.
QRawFont RawFor(const QString& family, bool bold, bool italic)
{
    QFont f(family);
    f.setPixelSize(int(DeviceFont::kEm));
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::NoFontMerging);
    return QRawFont::fromFont(f);
}

}  // namespace

// The cache is emptied so fonts resolved under the old mapping are rebuilt on the next Get; fonts
// already handed out stay alive through their shared pointers.
void DeviceFont::SetGenericFamily(const QString& generic, const QString& family)
{
    std::lock_guard lock(g_registryMutex);
    g_generic.insert(generic.toLower(), family);
    g_fonts.clear();
}

// In a comma list the first part that is a generic ('_' prefix), installed, or known to GenericFor
// is resolved on its own. For "Foo, Arial, _sans" with neither Foo nor Arial installed, Arial is
// taken and maps to _sans. If no part qualifies, only the first part is used.
QString DeviceFont::ResolveFamily(const QString& requested)
{
    QString lower = requested.trimmed().toLower();
    // A list of faces ("Arial, _sans"): the first one that resolves.
    if (lower.contains(QLatin1Char(','))) {
        for (const QString& part : requested.split(QLatin1Char(','))) {
            const QString p = part.trimmed();
            if (p.isEmpty())
                continue;
            if (p.startsWith(QLatin1Char('_')) || Installed(p) || !GenericFor(p.toLower()).isEmpty())
                return ResolveFamily(p);
        }
        lower = requested.section(QLatin1Char(','), 0, 0).trimmed().toLower();
    }
    QString generic;
    if (lower == QLatin1String("_sans") || lower == QLatin1String("_serif") || lower == QLatin1String("_typewriter")) {
        generic = lower;
    } else {
        // The installed check uses the name as written; only the generic lookup uses the lowered
        // form.
        const QString family = requested.section(QLatin1Char(','), 0, 0).trimmed();
        if (!family.isEmpty() && Installed(family))
            return family;
        generic = GenericFor(lower);
        // "_vera" prefers one specific installed sans family and otherwise becomes _sans.
        if (generic == QLatin1String("_vera")) {
            if (Installed(QStringLiteral("DejaVu Sans")))
                return QStringLiteral("DejaVu Sans");
            generic = QStringLiteral("_sans");
        }
        // Names neither installed nor known fall back to the serif face.
        if (generic.isEmpty())
            generic = QStringLiteral("_serif");
    }
    {
        // A family set by the host wins over the built-in candidate lists.
        std::lock_guard lock(g_registryMutex);
        const QString set = g_generic.value(generic);
        if (!set.isEmpty())
            return set;
    }
    // When no candidate is installed, Qt's system general or fixed font is used.
    QString found = FirstInstalled(Candidates(generic));
    if (found.isEmpty())
        found = QFontDatabase::systemFont(generic == QLatin1String("_typewriter") ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont).family();
    return found;
}

std::shared_ptr<DeviceFont> DeviceFont::Get(const QString& family, bool bold, bool italic)
{
    // The cache key uses the requested name, not the resolved family, so different spellings of
    // one face get separate entries.
    const QString key = family.toLower() + QLatin1Char('\x01') + QLatin1Char(bold ? 'b' : '-') + QLatin1Char(italic ? 'i' : '-');
    {
        std::lock_guard lock(g_registryMutex);
        if (auto it = g_fonts.find(key); it != g_fonts.end())
            return it.value();
    }
    // Resolving and loading happen without the lock held, because they query the font database.
    std::shared_ptr<DeviceFont> font(new DeviceFont(ResolveFamily(family), bold, italic));
    std::lock_guard lock(g_registryMutex);
    // Once the cache holds more than 256 entries it is emptied completely; callers keep the fonts
    // they already hold.
    if (g_fonts.size() > 256)
        g_fonts.clear();
    g_fonts.insert(key, font);
    return font;
}

DeviceFont::DeviceFont(const QString& family, bool bold, bool italic)
{
    // The primary face can be invalid, for example when ResolveFamily found nothing; valid()
    // reports this.
    m_primary = RawFor(family, bold, italic);
    // Fallbacks are tried in this order for characters the primary face lacks. A fallback is
    // skipped when its name matches the primary family exactly.
    static const QStringList fallbacks{"Noto Sans CJK SC", "Noto Sans CJK JP", "VL Gothic", "Droid Sans Fallback", "DejaVu Sans",
                                       "Noto Sans"};
    for (const QString& f : fallbacks) {
        if (f != family && Installed(f)) {
            QRawFont raw = RawFor(f, bold, italic);
            if (raw.isValid())
                m_fallbacks.push_back(raw);
        }
    }
    if (m_primary.isValid()) {
        // Converts font units to em units: a face with 2048 units per em gives 0.5, so a kern
        // value of -150 becomes -75. A non-positive unitsPerEm gives 0, which zeroes every pair.
        const double perUnit = m_primary.unitsPerEm() > 0 ? kEm / m_primary.unitsPerEm() : 0;
        for (const auto& [pair, value] : ReadKernTable(m_primary.fontTable("kern")))
            m_kerning.emplace(pair, value * perUnit);
        // These are already in em units because the face was loaded at kEm pixels.
        m_ascent = m_primary.ascent();
        m_descent = m_primary.descent();
        m_leading = m_primary.leading();
    } else {
        // Without a usable face the metrics are guessed as 0.9 and 0.22 em; leading stays 0.
        m_ascent = kEm * 0.9;
        m_descent = kEm * 0.22;
    }
}

DeviceFont::Glyph DeviceFont::glyph(char32_t code)
{
    // The lock covers the lookup and the build, so concurrent calls on one font run one after
    // another.
    std::lock_guard lock(m_mutex);
    if (auto it = m_glyphs.find(code); it != m_glyphs.end())
        return it->second;
    Glyph g;
    // One code point becomes one or two UTF-16 units, which is why the glyph index list is read at
    // [0].
    const QString s = QString::fromUcs4(&code, 1);
    // Returns false when the face lacks the character or maps it to glyph 0, so the next face is
    // tried.
    auto tryFont = [&](const QRawFont& raw) {
        if (!raw.isValid() || !raw.supportsCharacter(uint(code)))
            return false;
        const QList<quint32> idx = raw.glyphIndexesForString(s);
        if (idx.isEmpty() || idx[0] == 0)
            return false;
        const QList<QPointF> adv = raw.advancesForGlyphIndexes(idx, QRawFont::UseDesignMetrics);
        g.advance = adv.isEmpty() ? 0 : adv[0].x();
        // Only primary-face indices are kept, because the kern table belongs to the primary face;
        // kerning() treats 0 as having no pair.
        g.index = &raw == &m_primary ? idx[0] : 0;
        QPainterPath path = raw.pathForGlyph(idx[0]);
        // A glyph with no outline, such as a space, still counts as found and keeps its advance,
        // but its shape stays null.
        if (!path.isEmpty()) {
            auto shape = std::make_shared<geom::ShapeGeometry>();
            geom::ShapeLayer layer;
            geom::FillPath fill;
            // The shape is one solid opaque white fill. Winding fill keeps overlapping contours of
            // a glyph filled, and boundsTwips holds em units here.
            fill.style.type = swf::FillSolid;
            fill.style.color = swf::Rgba{255, 255, 255, 255};
            path.setFillRule(Qt::WindingFill);
            fill.path = path;
            shape->boundsTwips = path.boundingRect();
            shape->elements = std::size_t(path.elementCount());
            layer.fills.push_back(std::move(fill));
            shape->layers.push_back(std::move(layer));
            g.shape = std::move(shape);
        }
        return true;
    };
    if (!tryFont(m_primary)) {
        bool found = false;
        for (const QRawFont& f : m_fallbacks)
            if ((found = tryFont(f)))
                break;
        // Codes of 32 and below that no face has get zero advance; anything else gets half an em,
        // 512 units.
        if (!found && code > 32)
            g.advance = kEm * 0.5;  // a character no font has: an empty space of half an em
    }
    // The whole cache is dropped when it reaches kMaxCachedGlyphs rather than evicting single
    // entries.
    if (m_glyphs.size() >= kMaxCachedGlyphs)
        m_glyphs.clear();  // laid-out text holds its glyphs; they are made again when needed
    m_glyphs.emplace(code, g);
    return g;
}

double DeviceFont::kerning(char32_t left, char32_t right)
{
    // Without kern pairs this returns before glyph(), which would otherwise build and cache both
    // glyphs.
    if (m_kerning.empty())
        return 0;
    const quint32 a = glyph(left).index, b = glyph(right).index;
    // A key packs two 16-bit indices, so larger indices and fallback glyphs (index 0) cannot have
    // pairs.
    if (a == 0 || b == 0 || a > 0xFFFF || b > 0xFFFF)
        return 0;
    const auto it = m_kerning.find(a << 16 | b);
    return it == m_kerning.end() ? 0 : it->second;
}

// u16 returns -1 and u32 returns 0 for reads past the end, so a truncated table yields fewer or no
// pairs instead of out-of-range reads.
std::unordered_map<std::uint32_t, int> ReadKernTable(const QByteArray& t)
{
    std::unordered_map<std::uint32_t, int> out;
    const auto u16 = [&t](qsizetype at) { return at + 2 <= t.size() ? int(quint8(t[at])) << 8 | quint8(t[at + 1]) : -1; };
    const auto u32 = [&](qsizetype at) { return at + 4 <= t.size() ? quint32(u16(at)) << 16 | quint32(u16(at + 2)) : 0u; };
    if (t.size() < 4)
        return out;
    // An Apple-style header begins with the 32-bit version 0x00010000 followed by a 32-bit
    // subtable count. The Microsoft header has a 16-bit version followed by a 16-bit count.
    const bool apple = u32(0) == 0x00010000u;
    const quint32 tables = apple ? u32(4) : quint32(u16(2));
    qsizetype at = apple ? 8 : 4;
    // At most 64 subtables are read, and reading stops once the offset passes the table's end.
    for (quint32 i = 0; i < tables && i < 64 && at < t.size(); ++i) {
        qsizetype length = 0, data = 0;
        bool horizontal = false;
        int format = -1;
        if (apple) {
            length = qsizetype(u32(at));
            const int coverage = u16(at + 4);
            // In Apple coverage, 0x8000 marks vertical and 0x4000 marks cross-stream, and the
            // format is in the low byte.
            horizontal = coverage >= 0 && !(coverage & 0xC000);  // neither vertical nor cross-stream
            format = coverage & 0xFF;
            data = at + 8;
        } else {
            length = u16(at + 2);
            const int coverage = u16(at + 4);
            // In Microsoft coverage, bit 0 marks horizontal, bit 1 minimum values and bit 2
            // cross-stream, and the format is in the high byte.
            horizontal = coverage >= 0 && (coverage & 1) && !(coverage & 6);  // not minimum, not cross-stream
            format = coverage >> 8;
            data = at + 6;
        }
        if (horizontal && format == 0) {
            // A format 0 subtable has a pair count followed by three 16-bit search fields, so its
            // pairs start 8 bytes into the data. Each pair is 6 bytes: left glyph, right glyph and
            // a signed value.
            const int pairs = u16(data);
            for (int k = 0; k < pairs; ++k) {
                const qsizetype e = data + 8 + qsizetype(k) * 6;
                if (e + 6 > t.size())
                    break;
                const int value = qint16(quint16(u16(e + 4)));
                // emplace keeps the first value when a pair appears twice.
                out.emplace(std::uint32_t(u16(e)) << 16 | std::uint32_t(u16(e + 2)), value);
            }
        }
        // A Microsoft subtable's 16-bit length can be too small for a large format 0 subtable:
        // the pairs' own count is what tells its size then.
        if (!apple && horizontal && format == 0)
            length = std::max<qsizetype>(length, 14 + qsizetype(std::max(0, u16(data))) * 6);
        // A zero or negative length stops the loop rather than reading the same subtable again.
        if (length <= 0)
            break;
        at += length;
    }
    return out;
}

}  // namespace flash::player
