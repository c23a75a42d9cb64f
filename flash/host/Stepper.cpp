#include "flash/host/Stepper.h"

#include "flash/render/QPainterRenderer.h"

namespace flash::host {

Stepper::Stepper(std::shared_ptr<const movie::Movie> movie)
    : m_player(movie), m_cache([movie](std::uint16_t id) { return movie->bitmap(id); })
{
    // ActionScript 3 code is not run; such a movie plays its timeline only.
    if (!movie->needsActionScript3()) {
        auto machine = std::make_unique<avm1::Machine>(m_player);
        m_machine = machine.get();
        m_player.setScripting(std::move(machine));
    }
}

void Stepper::setTraceHandler(std::function<void(const QString&)> handler)
{
    if (m_machine)
        m_machine->setTraceHandler(std::move(handler));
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
