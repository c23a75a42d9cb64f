#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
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
    // Two frames at a small size: enough to run placement, morphs, masks, layers and buttons.
    for (int i = 0; i < 2; ++i) {
        stepper.advance();
        stepper.player().mouseButton(QPointF(20, 20), i == 0);
        stepper.render(QSize(64, 48), i == 0 ? flash::render::Quality::High : flash::render::Quality::Low);
    }
    return 0;
}
