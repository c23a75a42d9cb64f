#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"

#include "fuzz/FuzzMovie.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    tessaly::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto movie = flash::movie::Movie::Load(bytes);
    if (!movie)
        return 0;
    flash::host::Stepper stepper(movie);
    // Scripts run too; an endless one must not eat the fuzzer's time.
    if (stepper.machine())
        stepper.machine()->setTimeLimits(50, 20);
    // Two frames at a small size: enough to run placement, morphs, masks, layers and buttons;
    // then a few frames of sound, which decodes every sound those frames start or stream.
    std::vector<std::int16_t> audio;
    for (int i = 0; i < 4; ++i) {
        stepper.advance();
        if (i < 2) {
            stepper.player().mouseButton(QPointF(20, 20), i == 0);
            stepper.render(QSize(64, 48), i == 0 ? flash::render::Quality::High : flash::render::Quality::Low);
        }
        audio.clear();
        stepper.mixFrameAudio(audio);
    }
    return 0;
}
