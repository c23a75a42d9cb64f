#pragma once
// Where the stage lands in a picture whose size differs from it: the player's four scale
// modes and its alignment.
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

namespace flash::render {

enum class ScaleMode { ShowAll, NoBorder, ExactFit, NoScale };

struct StageLayout {
    ScaleMode mode = ScaleMode::ShowAll;
    int alignX = 0;  // -1 left, 0 centre, 1 right
    int alignY = 0;  // -1 top, 0 centre, 1 bottom
    bool operator==(const StageLayout&) const = default;
};

// From the script's Stage.scaleMode and Stage.align texts, read as the player reads them:
// names without regard to case (unknown ones show all), align letters T, B, L and R in any
// order (T and B together, or L and R, cancel out to the centre).
StageLayout ParseStageLayout(const QString& scaleMode, const QString& align);

// Stage twips to pixels of a picture of `size` pixels drawn `factor` times larger.
QTransform StageToDevice(const QRectF& stageTwips, QSize size, int factor, const StageLayout& layout);

}  // namespace flash::render
