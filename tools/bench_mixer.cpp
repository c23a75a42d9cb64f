// tessaly-bench-mixer [SECONDS]: the cost of mixing eight voices at 44.1 kHz, as a share of
// one core. Half the voices have an envelope and a panned clip transform (the slow path).
#include "flash/audio/Mixer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 120.0;
    using namespace flash::audio;
    auto clip = std::make_shared<PcmClip>();
    const std::size_t frames = 10 * kMixRate;
    clip->samples.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        clip->samples[2 * i] = clip->samples[2 * i + 1] = std::int16_t(4000 * std::sin(2 * std::numbers::pi * 440 * double(i) / kMixRate));

    Mixer mixer;
    static int clips[8];
    for (int v = 0; v < 8; ++v) {
        flash::swf::SoundInfo info;
        info.loops = 1000;
        if (v % 2) {
            info.envelope = {{0, 0, 32768}, {441000, 32768, 0}};
            mixer.setTransform(&clips[v], flash::swf::SoundTransform::FromVolumePan(80, -30));
        }
        mixer.startEvent(std::uint16_t(v + 1), clip, info, &clips[v]);
    }
    // Pulled in pieces of 10 ms, as the sound server asks.
    constexpr std::size_t kPiece = 441;
    std::vector<std::int16_t> out(kPiece * 2);
    const std::size_t total = std::size_t(seconds * kMixRate);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < total; done += kPiece)
        mixer.mix(out.data(), kPiece);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("8 voices, %.0f s of sound mixed in %.3f s: %.3f%% of one core (voices left: %zu)\n", seconds, spent,
                100.0 * spent / seconds, mixer.voices());
    return 0;
}
