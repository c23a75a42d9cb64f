#pragma once

#include "flash/swf/Reader.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace flash::swf {

// Sound coding formats as the file numbers them.
enum class SoundCodec : std::uint8_t {
    PcmNative = 0, Adpcm = 1, Mp3 = 2, PcmLittle = 3, Nelly16k = 4, Nelly8k = 5, Nelly = 6,
    Alaw = 7, Mulaw = 8, Speex = 11,
};

struct SoundFormat {
    SoundCodec codec = SoundCodec::PcmNative;
    int rate = 5512;  // samples per second: 5512, 11025, 22050 or 44100 as coded (codecs may fix it)
    bool is16Bit = true;
    bool stereo = false;
    int channels() const { return stereo ? 2 : 1; }
    // The rate the decoder really produces: some codecs ignore the rate field.
    int effectiveRate() const;
};
// The 8 bits format, rate, size, type as they sit in DefineSound and the stream heads.
SoundFormat ReadSoundFormat(Reader& r);

// DefineSound after the character id.
struct SoundDefinition {
    SoundFormat format;
    std::uint32_t sampleCount = 0;  // per channel, at the sound's own rate
    QByteArray data;                // MP3: starts with the 16-bit seek samples
};
SoundDefinition ReadDefineSound(Reader& r);

struct EnvelopePoint {
    std::uint32_t position = 0;  // in 44.1 kHz samples from the sound's start
    std::uint16_t left = 32768, right = 32768;  // 32768 = full level
};

// How an event sound starts (StartSound, StartSound2, button sounds).
struct SoundInfo {
    bool stop = false;
    bool noMultiple = false;
    bool hasInPoint = false, hasOutPoint = false;
    std::uint32_t inPoint = 0, outPoint = 0;  // 44.1 kHz samples
    int loops = 1;
    std::vector<EnvelopePoint> envelope;
};
SoundInfo ReadSoundInfo(Reader& r);

// SoundStreamHead and SoundStreamHead2.
struct StreamHead {
    SoundFormat playback;
    SoundFormat stream;
    int samplesPerBlock = 0;
    int latencySeek = 0;  // MP3 only
};
StreamHead ReadStreamHead(Reader& r);

}  // namespace flash::swf

namespace flash::swf {

// How a clip's sounds reach the speakers (the script Sound object's transform): each output
// channel is a mix of both input channels, then scaled by the volume.
struct SoundTransform {
    double volume = 1.0;
    double leftToLeft = 1.0, rightToLeft = 0.0, leftToRight = 0.0, rightToRight = 1.0;
    // volume 0..100, pan -100 (left only) .. 100 (right only), as scripts set them.
    static SoundTransform FromVolumePan(double volume, double pan);
    bool isIdentity() const
    {
        return volume == 1.0 && leftToLeft == 1.0 && rightToLeft == 0.0 && leftToRight == 0.0 && rightToRight == 1.0;
    }
};

}  // namespace flash::swf
