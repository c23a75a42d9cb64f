/*
 * Build the per-frame log text from the cut counters: kinds of work left out come first, then
 * filters drawn with fewer passes, joined by a semicolon. The result is empty when nothing was
 * cut.
 */
#include "flash/render/WorkBudget.h"

#include <QStringList>

namespace flash::render {

QString WorkBudget::summary() const
{
    QStringList out, reduced;
    // A kind whose count is zero adds nothing, so the text names only what was cut. A count of
    // exactly 1 picks the singular wording.
    const auto add = [](QStringList& list, int n, const char* one, const char* many) {
        if (n > 0)
            list << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    add(out, m_cuts[Shape], "shape", "shapes");
    add(out, m_cuts[Image], "video picture", "video pictures");
    add(out, m_cuts[Layer], "layer (drawn without its filters and blend)", "layers (drawn without their filters and blends)");
    add(out, m_cuts[Mask], "mask (content drawn unmasked)", "masks (content drawn unmasked)");
    add(out, m_cuts[FilterDropped], "filter", "filters");
    add(out, m_cuts[BitmapCopy], "recoloured bitmap", "recoloured bitmaps");
    add(out, m_cuts[BitmapDecode], "bitmap fill not decoded yet", "bitmap fills not decoded yet");
    add(reduced, m_cuts[FilterReduced], "filter", "filters");
    QString text;
    if (!out.isEmpty())
        text = out.join(QStringLiteral(", ")) + QStringLiteral(" left out");
    if (!reduced.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        // The reduced list only ever gets the one filter entry, so joining with an empty separator
        // yields that entry alone.
        text += reduced.join(QString()) + QStringLiteral(" drawn with fewer passes");
    }
    return text;
}

}  // namespace flash::render
