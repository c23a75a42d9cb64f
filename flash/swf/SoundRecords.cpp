/*
 * Parses sound definitions, stream heads and per-use sound info, and builds volume and pan
 * transforms. ReadSoundFormat decodes the packed codec, rate, sample-size and channel byte used by
 * both ReadDefineSound and ReadStreamHead. effectiveRate overrides the stored rate for codecs that
 * fix their own rate.
 */
#include "flash/swf/SoundRecords.h"

#include <algorithm>

namespace flash::swf {

int SoundFormat::effectiveRate() const
{
    // Nelly16k and Speex give 16000 and Nelly8k gives 8000; Alaw, Mulaw and all other codecs use
    // the stored rate.
    switch (codec) {
    case SoundCodec::Nelly16k:
    case SoundCodec::Speex:
        return 16000;
    case SoundCodec::Nelly8k:
    case SoundCodec::Alaw:
    case SoundCodec::Mulaw:
        return codec == SoundCodec::Nelly8k ? 8000 : rate;
    default:
        return rate;
    }
}

SoundFormat ReadSoundFormat(Reader& r)
{
    // The 2-bit index can only be 0..3, so the lookup stays within the table.
    static constexpr int kRates[4] = {5512, 11025, 22050, 44100};
    SoundFormat f;
    // One byte: 4 codec bits, 2 rate, 1 size, 1 channels.
    f.codec = SoundCodec(r.ub(4));
    f.rate = kRates[r.ub(2)];
    f.is16Bit = r.ub(1) != 0;
    f.stereo = r.ub(1) != 0;
    r.align();
    return f;
}

SoundDefinition ReadDefineSound(Reader& r)
{
    SoundDefinition d;
    d.format = ReadSoundFormat(r);
    d.sampleCount = r.u32();
    d.data = r.rest();
    return d;
}

SoundInfo ReadSoundInfo(Reader& r)
{
    SoundInfo s;
    // After two reserved bits, the flags are followed by their optional fields in order: in point,
    // out point, loops, envelope.
    r.ub(2);
    s.stop = r.ub(1);
    s.noMultiple = r.ub(1);
    const bool hasEnvelope = r.ub(1);
    const bool hasLoops = r.ub(1);
    s.hasOutPoint = r.ub(1);
    s.hasInPoint = r.ub(1);
    r.align();
    if (s.hasInPoint)
        s.inPoint = r.u32();
    if (s.hasOutPoint)
        s.outPoint = r.u32();
    if (hasLoops)
        s.loops = r.u16();
    if (hasEnvelope) {
        const int n = r.u8();
        for (int i = 0; i < n && r.ok(); ++i) {
            EnvelopePoint p;
            p.position = r.u32();
            p.left = r.u16();
            p.right = r.u16();
            // A point whose read overran is dropped.
            if (r.ok())
                s.envelope.push_back(p);
        }
    }
    return s;
}

StreamHead ReadStreamHead(Reader& r)
{
    StreamHead h;
    h.playback = ReadSoundFormat(r);
    h.stream = ReadSoundFormat(r);
    h.samplesPerBlock = r.u16();
    // The latency seek field is present only for MP3 streams.
    if (h.stream.codec == SoundCodec::Mp3)
        h.latencySeek = r.s16();
    return h;
}

}  // namespace flash::swf

namespace flash::swf {

SoundTransform SoundTransform::FromVolumePan(double volume, double pan)
{
    SoundTransform t;
    // Volume is a percentage capped at 1000, turned into a factor: 150 gives 1.5.
    t.volume = std::clamp(volume, 0.0, 1000.0) / 100.0;
    pan = std::clamp(pan, -100.0, 100.0) / 100.0;
    // Panning turns the other side down; nothing crosses over.
    t.leftToLeft = pan > 0 ? 1.0 - pan : 1.0;
    t.rightToRight = pan < 0 ? 1.0 + pan : 1.0;
    return t;
}

}  // namespace flash::swf
