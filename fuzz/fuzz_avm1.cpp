#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"

#include "fuzz/FuzzMovie.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A two-frame movie of the given SWF version whose first frame runs `code` and whose second
// runs it again from a sprite, so that timeline actions have a clip to work on.
QByteArray Wrap(const QByteArray& code, int version)
{
    using tessaly::fuzz::Tag;
    QByteArray sprite("\x01\x00\x01\x00", 4);
    sprite += Tag(12, code) + Tag(1, {}) + Tag(0, {});
    QByteArray body("\x68\x00\x1f\x40\x00\x05\xdc\x00\x00\x0c\x02\x00", 12);  // 200x150 stage, 12 fps, 2 frames
    body += Tag(39, sprite);
    body += Tag(26, QByteArray("\x06\x01\x00\x01\x00\x00", 6));
    body += Tag(12, code) + Tag(1, {}) + Tag(1, {}) + Tag(0, {});
    return tessaly::fuzz::Swf(body, version);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    tessaly::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the SWF version (4 to 8), the rest is byte code.
    const int version = 4 + data[0] % 5;
    const QByteArray code(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    auto movie = flash::movie::Movie::Load(Wrap(code, version));
    if (!movie)
        return 0;
    flash::host::Stepper stepper(movie);
    if (stepper.machine())
        stepper.machine()->setTimeLimits(50, 20);
    for (int i = 0; i < 3; ++i) {
        stepper.advance();
        stepper.player().mouseMove(QPointF(10, 10));
        stepper.player().mouseButton(QPointF(10, 10), i % 2 == 0);
    }
    return 0;
}
