#pragma once

#include <QImage>

namespace tessaly::test {

struct PictureMatch {
    double match = 0;  // share of pixels within 16 of the reference
    double ink = 0;    // the same share over the reference's ink pixels
    bool passed() const { return match >= 0.98 && ink >= 0.90; }
};

// The corpus rule: both over white, 3x3 box blur with replicated edges, largest channel
// difference per pixel, tolerance 16.
PictureMatch ComparePictures(const QImage& rendered, const QImage& reference);

}  // namespace tessaly::test
