// tessaly-bench-render [--frames N] [--size WxH]... [--write FILE.swf]
// Builds a cartoon-like movie of its own (640 x 360, 30 fps: a gradient sky, hills and trees,
// four blurred discs and a glowing sun that move every frame, a glowing star that changes size
// now and then) and prints how many frames per second the engine steps and draws at each size,
// on one thread. Default sizes: the movie's own and 1920 x 1080.
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tessaly::test;

namespace {

// Stage size in pixels and frame rate; the shapes below work in twips, 20 to the pixel, so the
// stage is 12800 x 7200 twips.
constexpr int kWidth = 640, kHeight = 360;
constexpr double kRate = 30;

// Encodes v as 16.16 fixed point: 24 becomes 24 × 65536 = 1572864.
QByteArray Fixed(double v)
{
    BitWriter w;
    w.u32(std::uint32_t(std::lround(v * 65536)));
    return w.data();
}

// Writes a one-filter list holding a glow, with the same blur on both axes. Strength goes in as
// 8.8 fixed point, so 1.5 becomes 384. passes sits in the low bits beside the 0x20 flag, so it has
// to stay below 32.
QByteArray Glow(Rgba c, double blur, double strength, int passes)
{
    BitWriter w;
    w.u8(1);  // one filter
    w.u8(2);  // glow
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
    w.u8(c.a);
    w.bytes(Fixed(blur));
    w.bytes(Fixed(blur));
    w.u16(int(std::lround(strength * 256)));
    w.u8(0x20 | passes);  // composite source
    return w.data();
}

// A disc of radius r twips around the origin, with eight curves.
QByteArray Disc(int id, int r, Rgba fill, int version = 3)
{
    ShapeBuilder s;
    const int f = s.solid(fill);
    s.style(0, f);
    // Each 45-degree arc is one quadratic curve whose control point is where the tangents at its
    // two ends meet, r·tan(π/8) along the tangent from the start: for r = 900 and i = 0 the
    // control is (900, 373) and the end (636, 636).
    const double k = std::tan(M_PI / 8);
    s.moveTo(r, 0);
    for (int i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4, a1 = (i + 1) * M_PI / 4;
        const double cx = r * (std::cos(a0) - k * std::sin(a0)), cy = r * (std::sin(a0) + k * std::cos(a0));
        // The eighth curve ends back at (r, 0), closing the disc.
        s.curveTo(int(std::lround(cx)), int(std::lround(cy)), int(std::lround(r * std::cos(a1))), int(std::lround(r * std::sin(a1))));
    }
    return s.define(id, version);
}

QByteArray Star(int id, int r, Rgba fill, Rgba line)
{
    ShapeBuilder s;
    const int f = s.solid(fill);
    const int l = s.line(60, line);
    s.style(0, f, l);
    // Eleven points, 36 degrees apart starting from the top, alternate between r and 0.45 r; the
    // eleventh repeats the first to close the outline.
    for (int i = 0; i <= 10; ++i) {
        const double a = i * M_PI / 5 - M_PI / 2;
        const double rr = i % 2 ? r * 0.45 : r;
        const int x = int(std::lround(rr * std::cos(a))), y = int(std::lround(rr * std::sin(a)));
        if (i == 0)
            s.moveTo(x, y);
        else
            s.lineTo(x, y);
    }
    return s.define(id, 3);
}

// Wraps one shape in a one-frame sprite at depth 1. The inner placement tag uses the long header
// form, with the code shifted left six bits and the length as a u32 after it. ShowFrame and End
// follow it, and the whole is prefixed by the sprite id and a frame count of 1.
QByteArray Sprite(int id, int shape)
{
    Place p;
    p.depth = 1;
    p.character = shape;
    QByteArray inner;
    const QByteArray place = PlaceObject2(p);
    BitWriter t;
    t.u16((26 << 6) | 0x3f);
    t.u32(std::uint32_t(place.size()));
    inner = t.data() + place;
    inner += QByteArray("\x40\x00", 2);  // ShowFrame
    inner += QByteArray("\x00\x00", 2);  // End
    BitWriter w;
    w.u16(id);
    w.u16(1);
    return w.data() + inner;
}

// Defines shapes 1 to 6 and sprites 10 to 12 and places everything on the first frame; each later
// frame only moves the sun, the four discs and the star. The objects that carry filters are the
// sprites.
QByteArray BuildMovie(int frames)
{
    SwfWriter w(kWidth, kHeight, kRate);
    w.background({120, 170, 230});
    // Sky, hills and trees: plain vector work that the filters come on top of.
    ShapeBuilder sky;
    // The gradient's scale is the stage width in twips over 32768, about 0.39.
    const int g = sky.gradient(0x10, kWidth * 20 / 32768.0, kWidth * 10, kHeight * 10, {{0, {40, 90, 200}}, {255, {250, 200, 160}}});
    sky.style(0, g).moveTo(0, 0).lineTo(kWidth * 20, 0).lineTo(kWidth * 20, kHeight * 20).lineTo(0, kHeight * 20).lineTo(0, 0);
    w.tag(32, sky.define(1));
    ShapeBuilder hills;
    const int green = hills.solid({60, 140, 60});
    const int dark = hills.line(40, {30, 80, 30});
    hills.style(0, green, dark).moveTo(0, 5000);
    for (int i = 0; i < 8; ++i)
        hills.curveTo(i * 1600 + 800, 3600 + (i % 3) * 500, (i + 1) * 1600, 5000);
    // Down to 7200, the bottom of the stage, and back to close the hills.
    hills.lineTo(12800, 7200).lineTo(0, 7200).lineTo(0, 5000);
    w.tag(32, hills.define(2));
    w.tag(32, Disc(3, 300, {30, 100, 30}));        // tree top
    w.tag(32, Disc(4, 900, {240, 80, 40}));        // disc
    w.tag(32, Disc(5, 1200, {255, 220, 60}));      // sun
    w.tag(32, Star(6, 1000, {255, 255, 200}, {200, 120, 0}));
    w.tag(39, Sprite(10, 4));
    w.tag(39, Sprite(11, 5));
    w.tag(39, Sprite(12, 6));

    // Shared by place: each call takes the next depth and returns it, so later moves address the
    // same object. Sky gets 1, hills 2, trees 3 to 26, sun 27, discs 28 to 31 and the star 32.
    int depth = 1;
    const auto place = [&](int character, double x, double y, double scale = 1, const QByteArray& filters = {}) {
        Place p;
        p.depth = depth++;
        p.character = character;
        p.tx = x;
        p.ty = y;
        p.scale = scale;
        p.filters = filters;
        // The tag used depends on whether filters were given.
        w.tag(filters.isEmpty() ? 26 : 70, PlaceObject2(p));
        return p.depth;
    };
    place(1, 0, 0);
    place(2, 0, 0);
    // 24 trees 530 twips apart from x = 300, their heights staggered over four rows and their
    // scales cycling through 0.8, 1.0 and 1.2.
    for (int i = 0; i < 24; ++i)
        place(3, 300 + i * 530, 4700 + (i % 4) * 300, 0.8 + (i % 3) * 0.2);
    const int sun = place(11, 10000, 1500, 1, Glow({255, 200, 50, 255}, 24, 2, 2));
    int discs[4];
    // The discs are sprite 10 with blurs of 6, 8, 10 and 12.
    for (int i = 0; i < 4; ++i)
        discs[i] = place(10, 2000 + i * 2400, 3000, 1, BlurFilterList(6 + 2 * i, 6 + 2 * i, 2));
    const int star = place(12, 6400, 2400, 1, Glow({255, 255, 255, 255}, 12, 1.5, 1));
    w.showFrame();
    // Frame 0 was shown above, so this loop brings the total to frames.
    for (int f = 1; f < frames; ++f) {
        const auto move = [&](int d, double x, double y, double scale = 1) {
            Place p;
            p.depth = d;
            // A move changes the object already at depth d and names no character.
            p.move = true;
            p.tx = x;
            p.ty = y;
            p.scale = scale;
            w.tag(26, PlaceObject2(p));
        };
        // The sun drifts left 7.3 twips a frame and bobs by up to 300: at f = 30 it is at x =
        // 9781.
        move(sun, 10000 - f * 7.3, 1500 + std::sin(f * 0.05) * 300);
        for (int i = 0; i < 4; ++i)
            move(discs[i], 2000 + i * 2400 + std::sin(f * 0.1 + i) * 900, 3000 + std::cos(f * 0.13 + i) * 600);
        // The star drifts right while its scale steps through 1.0, 1.1 and 1.2, changing every 15
        // frames, half a second at 30 fps.
        move(star, 6400 + f * 3.1, 2400, 1 + 0.1 * ((f / 15) % 3));
        w.showFrame();
    }
    return w.finish();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Frames per second of the engine on a cartoon-like movie with filters."));
    parser.addHelpOption();
    const QCommandLineOption framesOpt(QStringLiteral("frames"), QStringLiteral("Frames to play (default 150)."), QStringLiteral("n"),
                                       QStringLiteral("150"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("A picture size; may be given more than once."),
                                     QStringLiteral("WxH"));
    const QCommandLineOption writeOpt(QStringLiteral("write"), QStringLiteral("Also write the movie to this file."),
                                      QStringLiteral("file.swf"));
    parser.addOptions({framesOpt, sizeOpt, writeOpt});
    parser.process(app);

    bool ok = false;
    const int frames = parser.value(framesOpt).toInt(&ok);
    if (!ok || frames < 1 || frames > 100000) {
        std::fprintf(stderr, "bad --frames\n");
        return 2;
    }
    std::vector<QSize> sizes;
    for (const QString& text : parser.values(sizeOpt)) {
        // Lowercased first, so 1920X1080 is read like 1920x1080; anything but two integers from 1
        // to 8192 is refused.
        const QStringList wh = text.toLower().split(QLatin1Char('x'));
        bool okW = false, okH = false;
        const QSize s = wh.size() == 2 ? QSize(wh[0].toInt(&okW), wh[1].toInt(&okH)) : QSize();
        if (!okW || !okH || s.width() < 1 || s.height() < 1 || s.width() > 8192 || s.height() > 8192) {
            std::fprintf(stderr, "bad --size: %s\n", qPrintable(text));
            return 2;
        }
        sizes.push_back(s);
    }
    if (sizes.empty())
        sizes = {QSize(kWidth, kHeight), QSize(1920, 1080)};

    // Built once, with the same frame count the timing loop plays.
    const QByteArray bytes = BuildMovie(frames);
    if (parser.isSet(writeOpt)) {
        QFile out(parser.value(writeOpt));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    QString error;
    auto movie = flash::movie::Movie::Load(bytes, &error);
    if (!movie) {
        std::fprintf(stderr, "the benchmark movie did not load: %s\n", qPrintable(error));
        return 1;
    }
    for (const QSize& size : sizes) {
        // A new Stepper for each size, on the one loaded movie.
        flash::host::Stepper stepper(movie);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        double worst = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            const auto t0 = std::chrono::steady_clock::now();
            stepper.advance();
            stepper.renderInto(image, flash::render::Quality::High);
            // Each frame's time covers both stepping and drawing; worst keeps the slowest.
            worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 150 frames in 2.5 s give 60 frames per second, 2.0 times the movie's 30.
        const double fps = secs > 0 ? frames / secs : 0.0;
        std::printf("%dx%d: %d frames in %.3f s: %.1f frames per second (%.1f x the movie's rate), slowest frame %.1f ms\n",
                    size.width(), size.height(), frames, secs, fps, fps / kRate, worst * 1000);
    }
    return 0;
}
