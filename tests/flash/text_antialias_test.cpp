// Advanced anti-aliasing of embedded text: grid fitting with alignment zones, thickness and
// sharpness, normal anti-aliasing left alone, hostile zone tables, and the text field's script
// properties drawing like the tag.
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "flash/movie/Text.h"
#include "flash/render/GlyphCache.h"
#include "tests/flash/SwfWriter.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <gtest/gtest.h>

using namespace tessaly::test;
using P = ActionWriter::Push;

namespace {

constexpr int kDefineText = 11, kDefineEditText = 37, kDefineFont2 = 48, kPlaceObject2 = 26, kDoAction = 12,
              kDefineFontAlignZones = 73, kCSMTextSettings = 74;

// The glyph: a bar from x 100 to 400 and from the baseline up to 700 (em of 1024). At 12 pixels
// per em its edges fall at 1.17, 4.69 and 8.2 pixels: between pixels, unless fitted.
constexpr int kLeft = 100, kRight = 400, kTop = 700;

QByteArray BarFont(int id)
{
    ShapeBuilder bar;
    bar.style(1, 0).moveTo(kLeft, -kTop).lineTo(kRight, -kTop).lineTo(kRight, 0).lineTo(kLeft, 0).lineTo(kLeft, -kTop);
    const QByteArray shape = bar.shapeRecords();
    BitWriter w;
    w.u16(id);
    w.u8(0x80 | 0x04);  // layout, wide codes
    w.u8(0);
    w.u8(3);
    w.bytes("Bar");
    w.u16(1);
    w.u16(4);  // offset of the glyph, after itself and the code table offset
    w.u16(4 + int(shape.size()));
    w.bytes(shape);
    w.u16('I');
    w.u16(900);  // ascent
    w.u16(200);  // descent
    w.u16(0);    // leading
    w.u16(500);  // advance
    w.u8(0);     // bounds: nbits 0
    w.u16(0);    // kerning pairs
    return w.data();
}

// One glyph of the font at `heightTwips`, its origin at (tx, ty) twips.
QByteArray BarText(int id, int fontId, int heightTwips, int tx, int ty)
{
    BitWriter w;
    w.u16(id);
    w.ub(12, 5);
    for (int v : {0, 2000, -2000, 400})
        w.sb(v, 12);
    w.align();
    w.bytes(MatrixBytes(1, tx, ty));
    w.u8(1);   // glyph bits
    w.u8(10);  // advance bits
    w.u8(0x80 | 0x08 | 0x04);  // font, colour
    w.u16(fontId);
    w.u8(0);
    w.u8(0);
    w.u8(0);  // black
    w.u16(heightTwips);
    w.u8(1);
    w.ub(0, 1);
    w.sb(250, 10);
    w.align();
    w.u8(0);
    return w.data();
}

QByteArray TextSettings(int textId, int useFlashType, int gridFit, float thickness, float sharpness)
{
    BitWriter w;
    w.u16(textId);
    w.u8(useFlashType << 6 | gridFit << 3);
    std::uint32_t bits;
    std::memcpy(&bits, &thickness, 4);
    w.u32(bits);
    std::memcpy(&bits, &sharpness, 4);
    w.u32(bits);
    w.u8(0);
    return w.data();
}

// A zone value as the authoring tool writes it: the mantissa's top bit is the leading one and
// the exponent is biased by 16.
std::uint16_t ZoneValue(double v)
{
    if (v == 0)
        return 0;
    int e = 16;
    double m = std::abs(v) * 1024;
    while (m >= 1024 && e < 31) {
        m /= 2;
        ++e;
    }
    while (m < 512 && e > 0) {
        m *= 2;
        --e;
    }
    return std::uint16_t((v < 0 ? 0x8000 : 0) | e << 10 | (int(std::lround(m)) & 1023));
}

struct ZoneRecord {
    int count = 2;
    std::uint16_t x0 = ZoneValue(kLeft / 1024.0), x1 = ZoneValue((kRight - kLeft) / 1024.0);
    std::uint16_t y0 = 0, y1 = ZoneValue(kTop / 1024.0);
    int mask = 3;
};

QByteArray AlignZones(int fontId, const std::vector<ZoneRecord>& records)
{
    BitWriter w;
    w.u16(fontId);
    w.u8(1 << 6);
    for (const ZoneRecord& z : records) {
        w.u8(z.count);
        for (int i = 0; i < z.count; ++i) {
            w.u16(i == 0 ? z.x0 : z.y0);
            w.u16(i == 0 ? z.x1 : z.y1);
        }
        w.u8(z.mask);
    }
    return w.data();
}

struct Fixture {
    Fixture(std::optional<std::array<float, 4>> s = {}, std::optional<std::vector<ZoneRecord>> z = {}, QByteArray raw = {})
        : settings(s), zones(std::move(z)), rawZones(std::move(raw))
    {
    }
    std::optional<std::array<float, 4>> settings;  // useFlashType, gridFit, thickness, sharpness
    std::optional<std::vector<ZoneRecord>> zones;
    QByteArray rawZones;  // written as is when not empty
};

// The bar at 12 pixels per em, its origin between pixels (10.35, 20.45), drawn anti-aliased.
QImage Draw(const Fixture& f)
{
    SwfWriter w(40, 30, 12, 8);
    w.tag(kDefineFont2, BarFont(1));
    if (f.zones)
        w.tag(kDefineFontAlignZones, AlignZones(1, *f.zones));
    if (!f.rawZones.isEmpty())
        w.tag(kDefineFontAlignZones, f.rawZones);
    w.tag(kDefineText, BarText(2, 1, 240, 207, 409));
    if (f.settings)
        w.tag(kCSMTextSettings,
              TextSettings(2, int((*f.settings)[0]), int((*f.settings)[1]), (*f.settings)[2], (*f.settings)[3]));
    Place p;
    p.character = 2;
    w.tag(kPlaceObject2, PlaceObject2(p));
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    if (!movie)
        return {};
    flash::host::Stepper s(movie);
    s.advance();
    return s.render(QSize(40, 30), flash::render::Quality::High);
}

struct Ink {
    double total = 0;  // sum of darkness, in full pixels
    int partial = 0;   // pixels neither empty nor full
    int full = 0;
    QRect bounds;
};

Ink Measure(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int dark = 255 - qGray(image.pixel(x, y));
            ink.total += dark / 255.0;
            if (dark > 250)
                ++ink.full;
            else if (dark > 5)
                ++ink.partial;
            if (dark > 5)
                ink.bounds |= QRect(x, y, 1, 1);
        }
    return ink;
}

struct FieldRun {
    QImage picture;
    QStringList trace;
};

// A field showing the bar once at 12 pixels, placed between pixels, with the tag's settings or a
// script that asks for advanced anti-aliasing with `scriptGridFit`; then the four properties
// are traced. align: 0 left, 1 right, 2 centre.
FieldRun DrawField(std::optional<std::array<float, 4>> settings, const char* scriptGridFit, int align = 0)
{
    SwfWriter w(60, 30, 12, 8);
    w.tag(kDefineFont2, BarFont(1));
    w.tag(kDefineFontAlignZones, AlignZones(1, {ZoneRecord{}}));
    BitWriter et;
    et.u16(2);
    et.ub(12, 5);
    for (int v : {0, 1000, 0, 500})
        et.sb(v, 12);
    et.align();
    et.u8(0x80 | 0x08 | 0x01);  // text, read-only, font
    et.u8(0x20 | 0x01);         // layout, outlines
    et.u16(1);
    et.u16(240);
    et.u8(align);
    for (int i = 0; i < 4; ++i)
        et.u16(0);  // margins, indent, leading
    et.bytes(QByteArray("\0", 1));
    et.bytes(QByteArray("I\0", 2));
    w.tag(kDefineEditText, et.data());
    if (settings)
        w.tag(kCSMTextSettings, TextSettings(2, int((*settings)[0]), int((*settings)[1]), (*settings)[2], (*settings)[3]));
    BitWriter place;
    place.u8(0x02 | 0x04 | 0x20);
    place.u16(1);
    place.u16(2);
    place.bytes(MatrixBytes(1, 207, 109));
    place.bytes(QByteArray("f\0", 2));
    w.tag(kPlaceObject2, place.data());
    enum { GetVariable = 0x1C, GetMember = 0x4E, SetMember = 0x4F, Trace = 0x26 };
    ActionWriter a;
    if (scriptGridFit) {
        a.push({"f"}).op(GetVariable).push({"antiAliasType", "advanced"}).op(SetMember);
        a.push({"f"}).op(GetVariable).push({"gridFitType", scriptGridFit}).op(SetMember);
        a.push({"f"}).op(GetVariable).push({"thickness", 120}).op(SetMember);
        a.push({"f"}).op(GetVariable).push({"sharpness", -9999}).op(SetMember);
        a.push({"f"}).op(GetVariable).push({"gridFitType", "sideways"}).op(SetMember);  // not a mode: ignored
    }
    for (const char* name : {"antiAliasType", "gridFitType", "thickness", "sharpness"})
        a.push({"f"}).op(GetVariable).push({name}).op(GetMember).op(Trace);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    FieldRun run;
    auto movie = flash::movie::Movie::Load(w.finish());
    if (!movie)
        return run;
    flash::host::Stepper s(movie);
    s.setTraceHandler([&](const QString& l) { run.trace << l; });
    s.advance();
    run.picture = s.render(QSize(60, 30), flash::render::Quality::High);
    return run;
}

}  // namespace

TEST(FlashTextAntialias, PixelGridFitPutsZoneEdgesOnWholePixels)
{
    // A left-aligned field fitted to whole pixels: the bar's zone edges (1.17 and 4.69 across,
    // 8.2 up, at 12 pixels per em) land on pixel edges, where the outline alone did not.
    const Ink plainField = Measure(DrawField(std::nullopt, nullptr).picture);
    ASSERT_GT(plainField.partial, 4) << "the unfitted bar must have edges between pixels";
    const Ink field = Measure(DrawField({{1, 1, 0, 0}}, nullptr).picture);
    EXPECT_EQ(field.partial, 0);
    EXPECT_EQ(field.bounds.size(), QSize(4, 8));
    // Right-aligned and centred lines are fitted to thirds of a pixel across only.
    for (int align : {1, 2}) {
        const Ink thirds = Measure(DrawField({{1, 1, 0, 0}}, nullptr, align).picture);
        EXPECT_GT(thirds.partial, 0);
        EXPECT_LE(thirds.partial, 2 * 8) << "only the two side columns are partly covered";
        EXPECT_EQ(thirds.bounds.height(), 8);
    }

    // Static text: whole pixels act as thirds; origin at (10, 20), top 8 pixels up.
    const Ink plain = Measure(Draw({}));
    ASSERT_GT(plain.partial, 4);
    const QImage pixel = Draw({{{1, 1, 0, 0}}, std::vector<ZoneRecord>{ZoneRecord{}}});
    EXPECT_EQ(pixel, Draw({{{1, 2, 0, 0}}, std::vector<ZoneRecord>{ZoneRecord{}}}));
    const Ink subpixel = Measure(pixel);
    EXPECT_EQ(subpixel.bounds.top(), 12);
    EXPECT_EQ(subpixel.bounds.bottom(), 19);
    EXPECT_GT(subpixel.partial, 0) << "x edges on thirds of a pixel";
    EXPECT_LE(subpixel.partial, 2 * 8);
    // Without zones only the origin is fitted.
    EXPECT_GT(Measure(Draw({{{1, 2, 0, 0}}, std::nullopt})).partial, subpixel.partial);
}

TEST(FlashTextAntialias, ThicknessAndSharpnessShapeTheEdgeWithinBounds)
{
    // No grid fitting: the edges stay between pixels, where the edge curve shows.
    const auto at = [](float thickness, float sharpness) { return Measure(Draw({{{1, 0, thickness, sharpness}}})); };
    const Ink thin = at(-200, 0), normal = at(0, 0), bold = at(200, 0);
    EXPECT_LT(thin.total, normal.total - 1);
    EXPECT_GT(bold.total, normal.total + 1);
    // Out-of-range values act as the nearest allowed one.
    EXPECT_NEAR(at(5000, 0).total, bold.total, 1e-9);
    // Interior and background stay as they are at every setting: only edge pixels change (a
    // faint one may fade out).
    for (const Ink& i : {thin, bold, at(0, 400), at(0, -400)}) {
        EXPECT_EQ(i.full, normal.full);
        EXPECT_TRUE(normal.bounds.contains(i.bounds));
    }
    // A steeper edge has fewer grey pixels than a soft one.
    EXPECT_LE(at(0, 400).partial, at(0, -400).partial);
}

TEST(FlashTextAntialias, NormalAntiAliasingIsUnchanged)
{
    const QImage plain = Draw({});
    ASSERT_FALSE(plain.isNull());
    // Normal anti-aliasing asked for in the tag, with zones and extreme values that advanced
    // anti-aliasing would use: the same picture.
    EXPECT_EQ(Draw({{{0, 1, 200, 400}}, std::vector<ZoneRecord>{ZoneRecord{}}}), plain);
    // Advanced without grid fitting and with neutral edges draws the outline as it is.
    EXPECT_EQ(Draw({{{1, 0, 0, 0}}, std::vector<ZoneRecord>{ZoneRecord{}}}), plain);
}

TEST(FlashTextAntialias, HostileZoneTablesStayBounded)
{
    const Ink plain = Measure(Draw({}));
    ZoneRecord huge;
    huge.x0 = 0x7BFF;  // the largest finite value
    huge.x1 = 0x7C00;  // infinity
    huge.y0 = 0xFC00;  // minus infinity
    huge.y1 = 0x7E00;  // not a number
    ZoneRecord negative;
    negative.y0 = ZoneValue(0.5);
    negative.y1 = ZoneValue(-0.9);
    ZoneRecord none;
    none.count = 0;  // mask claims zones it does not give
    ZoneRecord many;
    many.count = 200;
    ZoneRecord backwards;
    backwards.x0 = ZoneValue(0.3);
    backwards.x1 = ZoneValue(-0.29);
    QByteArray truncated = AlignZones(1, {ZoneRecord{}});
    truncated.chop(4);
    const std::vector<Fixture> cases = {
        {{{1, 1, 0, 0}}, std::vector<ZoneRecord>{}},
        {{{1, 1, 0, 0}}, std::vector<ZoneRecord>{huge}},
        {{{1, 1, 0, 0}}, std::vector<ZoneRecord>{negative}},
        {{{1, 1, 0, 0}}, std::vector<ZoneRecord>{none}},
        {{{1, 1, 0, 0}}, std::vector<ZoneRecord>{many}},
        {{{1, 1, 0, 0}}, std::vector<ZoneRecord>{backwards}},
        {{{1, 2, 0, 0}}, std::vector<ZoneRecord>{ZoneRecord{}, huge, huge, huge}},
        {{{1, 1, 0, 0}}, std::nullopt, truncated},
        {{{1, 1, 0, 0}}, std::nullopt, QByteArray("\x01", 1)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage picture = Draw(cases[i]);
        ASSERT_FALSE(picture.isNull());
        const Ink ink = Measure(picture);
        // The bar stays about where and as large as it was.
        EXPECT_GT(ink.total, plain.total * 0.5);
        EXPECT_LT(ink.total, plain.total * 2);
        EXPECT_TRUE(plain.bounds.adjusted(-2, -2, 2, 2).contains(ink.bounds)) << ink.bounds.x() << "," << ink.bounds.y();
    }
}

TEST(FlashTextAntialias, HintedOutlinesAreCachedPerGlyphSizeAndModeWithinABound)
{
    SwfWriter w(40, 30, 12, 8);
    w.tag(kDefineFont2, BarFont(1));
    w.tag(kDefineFontAlignZones, AlignZones(1, {ZoneRecord{}}));
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    const auto* font = dynamic_cast<const flash::movie::FontChar*>(movie->character(1));
    ASSERT_TRUE(font && font->glyphs.size() == 1);
    ASSERT_EQ(font->zones.size(), 1u);
    flash::geom::GlyphInfo info{{true, flash::geom::GridFit::Pixel, 0, 0}, font->zonesOf(0), font->emSquare};
    flash::render::GlyphCache cache;
    const auto a = cache.hinted(font->glyphs[0], info, 12, 12);
    EXPECT_EQ(cache.hinted(font->glyphs[0], info, 12, 12), a);
    EXPECT_NE(cache.hinted(font->glyphs[0], info, 13, 13), a);
    info.rendering.gridFit = flash::geom::GridFit::Subpixel;
    EXPECT_NE(cache.hinted(font->glyphs[0], info, 12, 12), a);
    // The hinted bar at 12 pixels: edges on whole pixels.
    EXPECT_EQ(a->boundsTwips.adjusted(1, 1, -1, -1), QRectF(1, -8, 4, 8));
    for (int size = 1; size < 3 * int(flash::render::GlyphCache::kMaxEntries); ++size)
        cache.hinted(font->glyphs[0], info, size, size);
    EXPECT_LE(cache.size(), flash::render::GlyphCache::kMaxEntries);
}

TEST(FlashTextAntialias, TextFieldScriptPropertiesDrawLikeTheTag)
{
    // The same field with the tag's settings and with a script's; and the values scripts read back.
    const FieldRun plain = DrawField(std::nullopt, nullptr);
    EXPECT_EQ(plain.trace, QStringList({"normal", "pixel", "0", "0"}));
    const FieldRun tagged = DrawField({{1, 1, 120, 0}}, nullptr);
    EXPECT_EQ(tagged.trace, QStringList({"advanced", "pixel", "120", "0"}));
    EXPECT_NE(tagged.picture, plain.picture);
    const FieldRun scripted = DrawField(std::nullopt, "pixel");
    EXPECT_EQ(scripted.trace, QStringList({"advanced", "pixel", "120", "-400"}));
    // Sharpness differs (-400 against 0), so compare the fitting: the same inked box.
    EXPECT_EQ(Measure(scripted.picture).bounds, Measure(tagged.picture).bounds);
    EXPECT_EQ(Measure(scripted.picture).full, Measure(tagged.picture).full);
}
