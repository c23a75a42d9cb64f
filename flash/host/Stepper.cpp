#include "flash/host/Stepper.h"

#include "flash/render/QPainterRenderer.h"

namespace flash::host {

Stepper::Stepper(std::shared_ptr<const movie::Movie> movie)
    : m_player(movie), m_cache([movie](std::uint16_t id) { return movie->bitmap(id); })
{
}

// Silence of the right length until the mixer lands: the sample clock is already exact.
void Stepper::mixFrameAudio(std::vector<std::int16_t>& out)
{
    const std::int64_t rate88 = movie().header().frameRate88;
    const std::int64_t n = m_player.framesAdvanced();
    if (rate88 <= 0 || n <= 0)
        return;
    auto S = [&](std::int64_t k) { return k * kAudioRate * 256 / rate88; };
    out.insert(out.end(), std::size_t(S(n) - S(n - 1)) * 2, std::int16_t(0));
}

void Stepper::renderInto(QImage& image, render::Quality quality)
{
    renderOver(image, quality, movie().background());
}

void Stepper::renderOver(QImage& image, render::Quality quality, const QColor& background)
{
    if (image.isNull())
        return;
    render::QPainterRenderer r(image, QRectF(movie().stageTwips()), quality, m_cache);
    r.begin(background);
    m_player.render(r);
    r.end();
}

QImage Stepper::render(QSize size, render::Quality quality)
{
    // Bound the picture: nobody records beyond 8K, and a huge size must not exhaust memory.
    size = size.boundedTo(QSize(8192, 8192));
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    renderInto(image, quality);
    return image;
}

void Stepper::draw(QPainter& painter, const QRect& rect, render::Quality quality)
{
    const QImage image = render(rect.size(), quality);
    if (!image.isNull())
        painter.drawImage(rect.topLeft(), image);
}

}  // namespace flash::host
