#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>

namespace flash::render {

// What one frame may cost to draw, in units that depend only on the movie and the picture
// size (pixels filled, path segments, filter pixel-passes), never on the clock: the same movie
// gives the same picture on any machine, live or offline. Work beyond the budget is left out,
// and what was left out is counted for one log line per frame.
class WorkBudget {
public:
    // About a second of drawing in an optimised build on a slow desktop; ordinary movies use a
    // small part of it.
    static constexpr std::uint64_t kUnitsPerFrame = 500'000'000;

    // Weights of the units, after measured costs relative to filling one pixel.
    static constexpr std::uint64_t kPerDraw = 2000;       // setting up any drawing
    static constexpr std::uint64_t kPerSegment = 64;      // a path element, with its scanlines
    static constexpr std::uint64_t kPerGradientPixel = 3; // filling a pixel (plain colour: 1)
    static constexpr std::uint64_t kPerBitmapPixel = 6;
    static constexpr std::uint64_t kPerLayerPixel = 2;    // clearing and compositing a layer
    static constexpr std::uint64_t kPerBlurPixelPass = 16; // both directions over 4 channels
    static constexpr std::uint64_t kPerAlphaPixelPass = 2;
    static constexpr std::uint64_t kPerComposedPixel = 12; // shadow, glow and bevel mixing
    static constexpr std::uint64_t kPerMatrixPixel = 8;
    static constexpr std::uint64_t kPerCopiedPixel = 2;   // recoloured and padded bitmap copies
    static constexpr std::uint64_t kPerDecodedPixel = 8;  // inflating or decoding a bitmap

    enum Cut { Shape, Image, Layer, Mask, FilterReduced, FilterDropped, BitmapCopy, BitmapDecode, CutKinds };

    explicit WorkBudget(std::uint64_t limit = kUnitsPerFrame) : m_limit(limit) {}

    // Filters and bitmap decoding may use half of the frame each and layers a quarter, so that
    // a storm of any of them still leaves the shapes drawn.
    enum Share { Drawing, Filters, Layers, Decoding, Shares };

    // Spends `units` if they fit and says so; nothing is spent otherwise.
    bool spend(std::uint64_t units, Share share = Drawing)
    {
        if (units > left(share))
            return false;
        m_used += units;
        m_shareUsed[share] += units;
        return true;
    }
    std::uint64_t left(Share share = Drawing) const
    {
        const std::uint64_t all = m_limit - m_used;
        const std::uint64_t cap = share == Filters || share == Decoding ? m_limit / 2 : share == Layers ? m_limit / 4 : m_limit;
        return std::min(all, cap - std::min(cap, m_shareUsed[share]));
    }
    std::uint64_t used() const { return m_used; }
    std::uint64_t limit() const { return m_limit; }

    void cut(Cut what) { ++m_cuts[what]; }
    int cuts(Cut what) const { return m_cuts[what]; }
    int allCuts() const
    {
        int n = 0;
        for (int c : m_cuts)
            n += c;
        return n;
    }
    bool anyCut() const
    {
        for (int c : m_cuts)
            if (c)
                return true;
        return false;
    }
    // "12 shapes, 3 layers left out; 2 filters drawn with fewer passes", or empty.
    QString summary() const;

private:
    std::uint64_t m_limit;
    std::uint64_t m_used = 0;
    std::uint64_t m_shareUsed[Shares] = {};
    int m_cuts[CutKinds] = {};
};

}  // namespace flash::render
