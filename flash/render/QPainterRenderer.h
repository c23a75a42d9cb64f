#pragma once

#include "flash/render/PaintCache.h"
#include "flash/render/RenderSink.h"
#include "flash/render/WorkBudget.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

namespace flash::render {

// The QPainter back end: draws into an ARGB32-premultiplied image that shows the whole stage
// with show-all scaling (aspect kept, centred, background around and under it).
class QPainterRenderer : public RenderSink {
public:
    QPainterRenderer(QImage& target, const QRectF& stageTwips, Quality quality, PaintCache& cache);
    ~QPainterRenderer() override;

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
    void pushMask() override;
    void activateMask() override;
    void popMask() override;
    void pushLayer() override;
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

private:
    enum class Kind { Base, Mask, Masked, Group };
    struct Layer {
        Kind kind;
        std::unique_ptr<QImage> image;  // held by pointer: the painter keeps its address
        std::unique_ptr<QPainter> painter;
    };
    QPainter& top() { return *m_stack.back().painter; }
    void pushKind(Kind k);
    void setupPainter(QPainter& p) const;
    // `area`: what the brush will paint, in the shape's twips.
    bool makeBrush(const swf::FillStyle& style, const swf::ColorTransform& cx, QBrush& brush, bool& smooth, const QRectF& area);
    void applyFilters(QImage& picture, const std::vector<swf::Filter>& filters);
    bool culled(const QRectF& twips, const QTransform& device) const;
    // Device pixels of `twips` under `device` that fall on the picture.
    std::uint64_t pixelsOnPicture(const QRectF& twips, const QTransform& device) const;
    std::uint64_t layerPixels() const;
    // Spends what a filter costs, with fewer passes when the whole would not fit; false when
    // not even one pass fits and the filter is left out.
    bool affordFilter(const swf::Filter& f, const QImage& picture, double boxX, double boxY, int& passes);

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
    WorkBudget m_budget;
    std::vector<bool> m_refused;  // per open mask or layer: refused at the depth ceiling
    int m_discarding = 0;         // inside a refused mask's definition: draw nothing
};

}  // namespace flash::render
