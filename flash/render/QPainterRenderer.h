#pragma once

#include "flash/render/DrawList.h"
#include "flash/render/FilterCache.h"
#include "flash/render/PaintCache.h"
#include "flash/render/RenderSink.h"
#include "flash/render/StageView.h"
#include "flash/render/WorkBudget.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

namespace flash::render {

// The QPainter back end: draws into an ARGB32-premultiplied image that shows the stage as its
// layout asks (by default the whole stage, aspect kept, centred, background around and under it).
//
// Layers and masks are recorded until they close, then drawn into pictures that cover only
// what they hold (plus the reach of their filters) and what of it can be seen; finished
// pictures of bitmap-cached clips are kept in the paint cache for the frames after.
class QPainterRenderer : public RenderSink {
public:
    QPainterRenderer(QImage& target, const QRectF& stageTwips, Quality quality, PaintCache& cache);
    ~QPainterRenderer() override;

    // Where the stage lands when the picture's size differs from it (show all, centred, unless
    // set before begin()).
    void setStageLayout(const StageLayout& layout);
    void begin(const QColor& background);
    // Draws over what the target holds (a script's picture); no supersampling.
    void beginOver();
    void end();

    // Stage twips to device pixels of the target.
    QTransform view() const { return m_view; }

    // The frame's work budget (set before begin()); what was spent and cut so far.
    void setWorkLimit(std::uint64_t units) { m_budget = WorkBudget(units); }
    const WorkBudget& workBudget() const { return m_budget; }

    void drawShape(const geom::ShapeGeometry& shape, const QTransform& toStage, const swf::ColorTransform& cx) override;
    void drawImage(const QImage& image, const QTransform& toStage, const swf::ColorTransform& cx, bool smooth) override;
    void drawGlyph(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info, const QTransform& toStage,
                   const swf::ColorTransform& cx) override;
    void pushMask() override;
    void activateMask() override;
    void popMask() override;
    void pushLayer(const LayerInfo& info = {}) override;
    void popLayer(int blendMode, const std::vector<swf::Filter>& filters) override;
    void pushClip(const QRectF& twips, const QTransform& toStage) override;
    void popClip() override;
    void drawTextBox(const QRectF& twips, const QTransform& toStage, const swf::ColorTransform& cx, const swf::Rgba* fill,
                     const swf::Rgba* border, double borderStagePixels = 0) override;

    // How many times larger than the target the picture is drawn before it is reduced.
    static int Supersampling(Quality q);

    // Ceilings that keep hostile movies from stalling or exhausting memory: path elements drawn
    // per picture, nested layers and masks, and pixels of the supersampled picture.
    static constexpr std::size_t kMaxElementsPerPicture = 20'000'000;
    static constexpr std::size_t kMaxLayerDepth = 12;
    static constexpr qint64 kMaxBufferPixels = 16'000'000;
    // How far outside the visible part of a layer its content is still drawn for its filters
    // to spread from, in device pixels at most.
    static constexpr double kMaxFilterSpread = 2048;

private:
    enum class Kind { Base, Mask, Masked, Group };
    struct Layer {
        Kind kind;
        std::unique_ptr<QImage> image;  // held by pointer: the painter keeps its address
        std::unique_ptr<QPainter> painter;
        QRect rect;     // the device pixels the image covers
        QPointF shift;  // added to everything drawn into it: where a cached clip snaps
    };
    // A group being recorded; groups nested too deep are not recorded as groups (`group` null):
    // a layer's content goes to its parent, a mask's own drawings are dropped.
    struct Open {
        DrawGroup* group;
        DrawGroup::Kind kind;
        bool maskActive = false;
        LayerInfo info;  // groups not recorded
    };

    QPainter& top() { return *m_stack.back().painter; }
    void pushKind(Kind k, const QRect& rect, QPointF shift);
    // True when a group layer (a clip drawn with a blend mode or filters) is open.
    bool insideGroup() const;
    void setupPainter(QPainter& p) const;
    // `area`: what the brush will paint, in the shape's twips.
    const void* m_bitmapLibrary = nullptr;  // of the shape being drawn
    bool makeBrush(const swf::FillStyle& style, const swf::ColorTransform& cx, QBrush& brush, bool& smooth, const QRectF& area);
    void applyFilters(QImage& picture, const std::vector<swf::Filter>& filters);
    bool culled(const QRectF& twips, const QTransform& device) const;
    // Device pixels of `twips` under `device` that fall on the current picture.
    std::uint64_t pixelsOnPicture(const QRectF& twips, const QTransform& device) const;
    // Spends what a filter costs, with fewer passes when the whole would not fit; false when
    // not even one pass fits and the filter is left out.
    bool affordFilter(const swf::Filter& f, const QImage& picture, double boxX, double boxY, int& passes);

    // Recording.
    // Where drawings go now (null: dropped), and the colour transform they take on the way.
    std::vector<DrawItem>* recordTarget(swf::ColorTransform* outer = nullptr);
    int openDepth() const;
    void openGroup(DrawGroup::Kind kind, const LayerInfo* info);
    void closeGroup();

    // Drawing what was recorded.
    void paintShape(const geom::ShapeGeometry& shape, const QTransform& toStage, const swf::ColorTransform& cx);
    void paintImage(const QImage& image, const QTransform& toStage, const swf::ColorTransform& cx, bool smooth);
    void playItems(const std::vector<DrawItem>& items, const swf::ColorTransform& outer);
    void playGroup(DrawGroup& group, const swf::ColorTransform& outer);
    void playMask(DrawGroup& group, const swf::ColorTransform& outer);
    void playLayer(DrawGroup& group, const swf::ColorTransform& outer);
    void composite(const QImage& picture, QPoint at, int blendMode, const swf::ColorTransform& cx);
    // Device bounds of what the items draw (with filters grown), empty when nothing.
    QRectF itemBounds(DrawItem& item);
    QRectF listBounds(std::vector<DrawItem>& items);
    QRectF groupBounds(DrawGroup& group);
    // The clip's own bounds, as the file states them where it does: the point a cached
    // picture's position is rounded from.
    QRectF snapBounds(const std::vector<DrawItem>& items);
    double filterScale() const;
    // What decides a bitmap-cached group's picture, with transforms relative to `anchor`.
    void sign(const std::vector<DrawItem>& items, QPointF anchor, FilterCache::Signature& out);
    void signGroup(const DrawGroup& group, QPointF anchor, FilterCache::Signature& out, bool root);
    std::uint64_t shapeKey(const geom::ShapeGeometry& shape);

    QImage& m_target;
    QImage m_buffer;  // the supersampled picture, or empty when drawing straight into m_target
    QRectF m_stageTwips;
    Quality m_quality;
    PaintCache& m_cache;
    int m_factor = 1;
    QTransform m_view;
    QRectF m_deviceRect;
    std::vector<Layer> m_stack;
    int m_maskDefinitions = 0;
    std::size_t m_elementsDrawn = 0;
    std::vector<QPainter*> m_clips;  // painters with a saved state for each pushClip
    QPainter m_recordedClip;         // marks a pushClip made as a mask in a recorded group
    WorkBudget m_budget;
    std::unique_ptr<DrawGroup> m_recording;  // the outermost open group
    std::vector<Open> m_open;                // open groups, innermost last
};

}  // namespace flash::render
