#include "flash/host/Stepper.h"

#include "flash/render/QPainterRenderer.h"

namespace flash::host {

Stepper::Stepper(std::shared_ptr<const movie::Movie> movie)
    : m_player(movie), m_cache([movie](std::uint16_t id, bool mayDecode, std::uint64_t* decodedPixels) {
          const movie::Movie::Bitmap b = movie->bitmap(id, mayDecode, decodedPixels);
          return render::PaintCache::Bitmap{b.image, b.size};
      })
{
}

void Stepper::renderInto(QImage& image, render::Quality quality)
{
    if (image.isNull())
        return;
    render::QPainterRenderer r(image, QRectF(movie().stageTwips()), quality, m_cache);
    r.begin(movie().background());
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
