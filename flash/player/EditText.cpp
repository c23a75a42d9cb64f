/*
 * Holds a text field's text and formatting and lays it out. Text is kept with '\r' as the only
 * paragraph break, and formatting is a list of FormatRun entries sorted by start index, each
 * carrying a TextFormat whose unset members mean "not specified". setText, setHtmlText, replace
 * and setFormat rebuild that list, pass it through normalizeRuns and mark the layout dirty. The
 * const getters (lines, shownBounds, textWidth, textHeight) call layout lazily. Layout measures
 * each paragraph with an embedded or device font, wraps it, keeps glyphs only near the scroll
 * position, sizes the box for autoSize and aligns the lines. ParseHtml turns mark-up, optionally
 * styled by a sheet, into text and runs, and generatedHtml writes them back. setLinkState overlays
 * hover formats that any edit undoes first.
 */
#include "flash/player/EditText.h"

#include "flash/movie/Movie.h"
#include "flash/player/DeviceFonts.h"

#include <QHash>
#include <unordered_map>
#include <algorithm>
#include <cmath>

namespace flash::player {

namespace {

// 40 twips is two pixels.
constexpr double kGutter = 40;  // twips between the field's edge and its text

// The player steps device text in whole pixels, letter spacing included (`em` in font units of
// DeviceFont::kEm, `scale` twips per unit).
double DeviceAdvance(double em, double scale, double letterSpacing)
{
    // Example at 12 points, with scale 240/1024: an advance of 569 em units gives 133.36,
    // truncated to 133 twips and rounded to 7 pixels, so 140 twips. A letter spacing of 1.4 adds
    // one pixel for 160; a spacing of -10 would give -60, so the unspaced 140 is kept.
    const double unspaced = std::round(std::trunc(em * scale) / 20.0) * 20.0;
    const double spaced = unspaced + std::nearbyint(letterSpacing) * 20;
    return spaced > 0 ? spaced : unspaced;
}

// Only members set in `from` overwrite `to`; unset ones leave it as it was.
template <typename T>
void Take(std::optional<T>& to, const std::optional<T>& from)
{
    if (from)
        to = from;
}

// A member survives only when both sides have it set and equal, which is how a range reports what
// all of its runs share.
template <typename T>
void Keep(std::optional<T>& a, const std::optional<T>& b)
{
    if (a && (!b || !(*a == *b)))
        a.reset();
}

QString Normalize(const QString& in)
{
    // Truncation comes before the line-end changes, and "\r\n" becomes one '\r' before lone '\n'
    // is converted, so a pair is not turned into two breaks.
    QString s = in.left(EditText::kMaxChars);
    s.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    s.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return s;
}

// Escapes the five characters that mark-up and attribute values give meaning to, so generated HTML
// parses back to the same text.
QString Escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else if (c == QLatin1Char('\''))
            out += QLatin1String("&apos;");
        else
            out += c;
    }
    return out;
}

// Alpha bits are dropped: 0x12ab34 becomes "#12AB34".
QString ColorText(std::uint32_t c) { return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

QString NumberText(double v)
{
    // Whole values below 1e15 print without a decimal point (12.0 as "12"); others use 15
    // significant digits.
    if (v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// A font as the layout uses it: an embedded one or a device one.
struct ResolvedFont {
    // layout sets at most one of the two, depending on embedFonts; both stay null when no embedded
    // font matches, so characters then have no shape and only letter spacing as their advance.
    const movie::FontChar* embedded = nullptr;
    std::shared_ptr<DeviceFont> device;
};

}  // namespace

// ---------------------------------------------------------------- TextFormat

void TextFormat::apply(const TextFormat& o)
{
    // Every member goes through Take, so a format with nothing set changes nothing.
    Take(font, o.font);
    Take(size, o.size);
    Take(color, o.color);
    Take(bold, o.bold);
    Take(italic, o.italic);
    Take(underline, o.underline);
    Take(bullet, o.bullet);
    Take(kerning, o.kerning);
    Take(url, o.url);
    Take(target, o.target);
    Take(align, o.align);
    Take(leftMargin, o.leftMargin);
    Take(rightMargin, o.rightMargin);
    Take(indent, o.indent);
    Take(leading, o.leading);
    Take(blockIndent, o.blockIndent);
    Take(letterSpacing, o.letterSpacing);
    Take(tabStops, o.tabStops);
}

void TextFormat::intersect(const TextFormat& o)
{
    Keep(font, o.font);
    Keep(size, o.size);
    Keep(color, o.color);
    Keep(bold, o.bold);
    Keep(italic, o.italic);
    Keep(underline, o.underline);
    Keep(bullet, o.bullet);
    Keep(kerning, o.kerning);
    Keep(url, o.url);
    Keep(target, o.target);
    Keep(align, o.align);
    Keep(leftMargin, o.leftMargin);
    Keep(rightMargin, o.rightMargin);
    Keep(indent, o.indent);
    Keep(leading, o.leading);
    Keep(blockIndent, o.blockIndent);
    Keep(letterSpacing, o.letterSpacing);
    Keep(tabStops, o.tabStops);
}

// Every member is set here, so a run derived from this default never reports a member as unknown.
TextFormat TextFormat::Default()
{
    TextFormat f;
    f.font = QStringLiteral("Times New Roman");
    f.size = 12;
    f.color = 0;
    f.bold = f.italic = f.underline = f.bullet = f.kerning = false;
    f.url = f.target = QString();
    f.align = 0;
    f.leftMargin = f.rightMargin = f.indent = f.leading = f.blockIndent = f.letterSpacing = 0;
    f.tabStops = std::vector<double>();
    return f;
}

// ---------------------------------------------------------------- EditText

EditText::EditText(const movie::EditTextChar& def, const movie::Movie& movie) : m_def(&def), m_movie(&movie)
{
    bounds = def.bounds;
    wordWrap = def.wordWrap;
    multiline = def.multiline;
    password = def.password;
    input = !def.readOnly;
    selectable = !def.noSelect;
    border = background = def.border;
    html = def.html;
    embedFonts = def.useOutlines;
    rendering = def.rendering;
    // The definition's autoSize flag maps to 1, which keeps the left edge in layout.
    autoSize = def.autoSize ? 1 : 0;
    maxChars = def.hasMaxLength ? def.maxLength : 0;
    variable = QString::fromUtf8(def.variableName);
    TextFormat f = TextFormat::Default();
    if (def.hasFont) {
        // The cast gives null when the id is not a font, and the default face name is then kept.
        const auto* font = dynamic_cast<const movie::FontChar*>(movie.character(def.fontId));
        if (font) {
            f.font = font->name;
            f.bold = font->bold;
            f.italic = font->italic;
        }
    } else if (!def.fontClass.isEmpty()) {
        f.font = def.fontClass;
    }
    // The definition height is in twips: 240 gives a 12-point size.
    f.size = def.height / 20.0;
    // Packs the definition colour as 0xRRGGBB; alpha is not kept.
    if (def.hasColor)
        f.color = std::uint32_t(def.color.r) << 16 | std::uint32_t(def.color.g) << 8 | def.color.b;
    if (def.hasLayout) {
        f.align = def.align;
        f.leftMargin = def.leftMargin / 20.0;
        f.rightMargin = def.rightMargin / 20.0;
        f.indent = def.indent / 20.0;
        f.leading = def.leading / 20.0;
    }
    // Set before the initial text, because setText and setHtmlText take their formats from
    // m_newFormat and the first run.
    m_newFormat = f;
    m_runs.push_back(FormatRun{0, f});
    // Movies before version 6 store their text as Latin-1, later ones as UTF-8.
    const QString initial = movie.version() >= 6 ? QString::fromUtf8(def.initialText) : QString::fromLatin1(def.initialText);
    if (html)
        setHtmlText(initial);
    else
        setText(initial);
}

// A later run at the same start overrides the earlier one, and a run whose format equals the
// previous one is dropped. For example {0:A, 5:A, 5:B, 9:B} becomes {0:A, 5:B}. The first run
// always starts at 0, and the list is never left empty.
void EditText::normalizeRuns()
{
    std::vector<FormatRun> out;
    out.reserve(m_runs.size());
    for (FormatRun& r : m_runs) {
        r.start = std::clamp(r.start, 0, int(m_text.size()));
        if (!out.empty() && out.back().start == r.start)
            out.back().format = r.format;
        else if (!out.empty() && out.back().format == r.format)
            continue;
        else
            out.push_back(std::move(r));
    }
    if (out.empty())
        out.push_back(FormatRun{0, m_newFormat});
    out.front().start = 0;
    // Runs past the end (nothing left of them) merge away.
    while (out.size() > 1 && out.back().start >= m_text.size() && !m_text.isEmpty())
        out.pop_back();
    m_runs = std::move(out);
    m_dirty = true;
}

void EditText::setStyles(std::shared_ptr<const TextStyles> styles, bool relayout)
{
    // A field that gets its first style sheet keeps its text; one that changes sheets lays out
    // its source again.
    if (styles && !m_styles)
        m_styledSource = generatedHtml();
    // m_styledSource is filled from the current formatting when the first sheet arrives, so
    // htmlText() still has a source to return.
    const bool had = bool(m_styles);
    m_styles = std::move(styles);
    // Only a change from one sheet to another re-parses the source; a first sheet, or removing a
    // sheet, keeps the current text and runs.
    if (m_styles && had && relayout)
        setHtmlText(m_styledSource);
    m_dirty = true;
}

// Returns the first case-insensitive match in the sheet's iteration order.
const TextStyle* FindStyle(const TextStyles& styles, const QString& selector)
{
    // Mark-up matches selectors whatever the case (scripts see the names as written).
    for (const auto& [name, style] : styles)
        if (name.compare(selector, Qt::CaseInsensitive) == 0)
            return &style;
    return nullptr;
}

void EditText::setText(const QString& text)
{
    // Hover formats are undone first, so they do not become part of the new text's format.
    dropLinkState();
    // With a style sheet, text is mark-up too.
    if (m_styles) {
        setHtmlText(text);
        return;
    }
    // New text takes the format of the new-text format, the whole field over.
    m_text = Normalize(text);
    // The whole new text gets one run: the old first run's format with the new-text format laid
    // over it.
    TextFormat f = m_runs.empty() ? m_newFormat : m_runs.front().format;
    f.apply(m_newFormat);
    m_runs.assign(1, FormatRun{0, f});
    // The selection collapses to one point, at the old selection end or the new text end,
    // whichever is smaller.
    selBegin = selEnd = std::min<int>(selEnd, int(m_text.size()));
    m_dirty = true;
}

void EditText::setHtmlText(const QString& htmlSource)
{
    dropLinkState();
    // The source is stored before the html check, so htmlText() returns it exactly as given.
    if (m_styles)
        m_styledSource = htmlSource;
    // A plain field without a sheet shows mark-up as literal characters.
    if (!html && !m_styles) {
        setText(htmlSource);
        return;
    }
    TextFormat base = m_newFormat;
    QString text;
    std::vector<FormatRun> runs;
    ParseHtml(htmlSource, base, condenseWhite, text, runs, m_styles.get());
    m_text = text;
    m_runs = std::move(runs);
    normalizeRuns();
    selBegin = selEnd = std::min<int>(selEnd, int(m_text.size()));
}

QString EditText::htmlText() const
{
    // With a sheet the stored source is returned as given, not rebuilt from the runs.
    if (m_styles)
        return m_styledSource;
    if (!html)
        return m_text;
    return generatedHtml();
}

QString EditText::generatedHtml() const
{
    QString out;
    int pos = 0;
    const int n = int(m_text.size());
    // One paragraph at a time, even an empty last one.
    while (pos <= n) {
        // Because the loop runs while pos <= n, text ending in '\r' also emits a final empty
        // paragraph, and empty text emits one paragraph.
        int end = m_text.indexOf(QLatin1Char('\r'), pos);
        if (end < 0)
            end = n;
        // Paragraph attributes come from the run that holds the paragraph's first character.
        const TextFormat pf = formatAt(pos, pos);
        static const char* const aligns[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
        QString tf;
        // TEXTFORMAT is written only when some paragraph value is non-zero; tab stops are not
        // written.
        if (pf.blockIndent.value_or(0) != 0 || pf.indent.value_or(0) != 0 || pf.leading.value_or(0) != 0 ||
            pf.leftMargin.value_or(0) != 0 || pf.rightMargin.value_or(0) != 0) {
            tf = QStringLiteral("<TEXTFORMAT");
            if (pf.leftMargin.value_or(0) != 0)
                tf += QStringLiteral(" LEFTMARGIN=\"%1\"").arg(NumberText(*pf.leftMargin));
            if (pf.rightMargin.value_or(0) != 0)
                tf += QStringLiteral(" RIGHTMARGIN=\"%1\"").arg(NumberText(*pf.rightMargin));
            if (pf.indent.value_or(0) != 0)
                tf += QStringLiteral(" INDENT=\"%1\"").arg(NumberText(*pf.indent));
            if (pf.blockIndent.value_or(0) != 0)
                tf += QStringLiteral(" BLOCKINDENT=\"%1\"").arg(NumberText(*pf.blockIndent));
            if (pf.leading.value_or(0) != 0)
                tf += QStringLiteral(" LEADING=\"%1\"").arg(NumberText(*pf.leading));
            tf += QLatin1Char('>');
        }
        out += tf;
        const bool li = pf.bullet.value_or(false);
        // An alignment outside 0 to 3 is clamped into the names table.
        out += li ? QStringLiteral("<LI>") : QStringLiteral("<P ALIGN=\"%1\">").arg(QLatin1String(aligns[std::clamp(pf.align.value_or(0), 0, 3)]));
        // Runs inside the paragraph.
        int at = pos;
        // A do-while, so an empty paragraph still gets one FONT element carrying its format.
        do {
            const TextFormat f = formatAt(at, at);
            // The span ends at the next run start inside the paragraph or at the paragraph's end.
            int next = end;
            for (const FormatRun& r : m_runs)
                if (r.start > at && r.start < next)
                    next = r.start;
            QString inner = Escape(m_text.mid(at, next - at));
            // Wrapping order puts U innermost, then I, B and A, with FONT outermost.
            if (f.underline.value_or(false))
                inner = QStringLiteral("<U>") + inner + QStringLiteral("</U>");
            if (f.italic.value_or(false))
                inner = QStringLiteral("<I>") + inner + QStringLiteral("</I>");
            if (f.bold.value_or(false))
                inner = QStringLiteral("<B>") + inner + QStringLiteral("</B>");
            if (!f.url.value_or(QString()).isEmpty())
                inner = QStringLiteral("<A HREF=\"%1\" TARGET=\"%2\">").arg(Escape(*f.url), Escape(f.target.value_or(QString()))) + inner +
                        QStringLiteral("</A>");
            out += QStringLiteral("<FONT FACE=\"%1\" SIZE=\"%2\" COLOR=\"%3\" LETTERSPACING=\"%4\" KERNING=\"%5\">")
                       .arg(Escape(f.font.value_or(QString())), NumberText(f.size.value_or(12)), ColorText(f.color.value_or(0)),
                            NumberText(f.letterSpacing.value_or(0)), QLatin1String(f.kerning.value_or(false) ? "1" : "0"));
            out += inner + QStringLiteral("</FONT>");
            at = next;
        } while (at < end);
        out += li ? QStringLiteral("</LI>") : QStringLiteral("</P>");
        if (!tf.isEmpty())
            out += QStringLiteral("</TEXTFORMAT>");
        // The last paragraph has no '\r' after it, so the loop stops here instead of running past
        // n.
        if (end >= n)
            break;
        pos = end + 1;
    }
    return out;
}

void EditText::replace(int begin, int end, const QString& inserted, const TextFormat* format)
{
    dropLinkState();
    const int n = int(m_text.size());
    begin = std::clamp(begin, 0, n);
    end = std::clamp(end, begin, n);
    QString add = Normalize(inserted);
    // Caps the result at kMaxChars. With n = 10 and 3 characters replaced, at most kMaxChars - 7
    // inserted characters are kept.
    add.truncate(std::max(0, kMaxChars - (n - (end - begin))));
    // Inserted text takes the format of the run holding `begin`, with `format` laid over it when
    // given.
    TextFormat f = format ? formatAt(begin, begin) : formatAt(begin, begin);
    if (format)
        f.apply(*format);
    const int delta = int(add.size()) - (end - begin);
    // Runs after the replaced range move; runs inside it end where it ends.
    std::vector<FormatRun> runs;
    for (const FormatRun& r : m_runs) {
        if (r.start < begin)
            runs.push_back(r);
    }
    // Read before the text changes. A run at begin + inserted length keeps the characters after
    // the range in the format they had at `end`.
    const TextFormat after = formatAt(end, end);
    runs.push_back(FormatRun{begin, f});
    runs.push_back(FormatRun{begin + int(add.size()), after});
    // Runs starting inside the range are dropped, and a run starting exactly at `end` is replaced
    // by `after`. Later runs shift by delta.
    for (const FormatRun& r : m_runs)
        if (r.start > end)
            runs.push_back(FormatRun{r.start + delta, r.format});
    m_text.replace(begin, end - begin, add);
    m_runs = std::move(runs);
    normalizeRuns();
}

TextFormat EditText::formatAt(int begin, int end) const
{
    // An empty run list can only be seen before the constructor seeds it.
    if (m_runs.empty())
        return m_newFormat;
    // The run holding `begin`; a range narrows the answer to what all its runs share.
    auto at = [&](int i) {
        const FormatRun* hit = &m_runs.front();
        for (const FormatRun& r : m_runs) {
            if (r.start > i)
                break;
            hit = &r;
        }
        return hit;
    };
    // `at` returns the last run starting at or before i. For runs {0: bold, 4: bold italic},
    // formatAt(2, 6) keeps bold and leaves italic unset, because the two runs differ.
    const FormatRun* first = at(std::max(0, begin));
    TextFormat f = first->format;
    // Only runs starting strictly inside (begin, end) are intersected; a run starting exactly at
    // `end` covers no character of the range.
    if (end > begin)
        for (const FormatRun& r : m_runs)
            if (r.start > begin && r.start < end)
                f.intersect(r.format);
    return f;
}

void EditText::setFormat(int begin, int end, const TextFormat& over)
{
    dropLinkState();
    const int n = int(m_text.size());
    begin = std::clamp(begin, 0, n);
    end = std::clamp(end, begin, n);
    // An empty range changes nothing, paragraph members included.
    if (begin == end)
        return;
    // Paragraph members reach the whole paragraphs the range touches.
    const bool paragraph = over.align || over.leftMargin || over.rightMargin || over.indent || over.leading || over.blockIndent ||
                           over.bullet || over.tabStops;
    std::vector<FormatRun> runs;
    // Split at begin and end, then apply to every run in between.
    std::vector<int> cuts{begin, end};
    // Each cut becomes a run whose format is what it was there, with `over` applied for cuts
    // inside [begin, end). formatAt still reads the old runs until the assignment below.
    for (const FormatRun& r : m_runs)
        cuts.push_back(r.start);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (int c : cuts) {
        // Cuts at or past the end would describe no characters.
        if (c >= n && n > 0)
            continue;
        TextFormat f = formatAt(c, c);
        if (c >= begin && c < end)
            f.apply(over);
        runs.push_back(FormatRun{c, f});
    }
    m_runs = std::move(runs);
    if (paragraph) {
        TextFormat p;
        p.align = over.align;
        p.leftMargin = over.leftMargin;
        p.rightMargin = over.rightMargin;
        p.indent = over.indent;
        p.leading = over.leading;
        p.blockIndent = over.blockIndent;
        p.bullet = over.bullet;
        p.tabStops = over.tabStops;
        // For "ab\rcd\ref", setFormat(4, 5) with an alignment gives pb = 3 and pe = 6, so every
        // run starting in [3, 6) gets the alignment.
        const int pb = begin > 0 ? int(m_text.lastIndexOf(QLatin1Char('\r'), begin - 1)) + 1 : 0;
        int pe = int(m_text.indexOf(QLatin1Char('\r'), std::max(begin, end - 1)));
        pe = pe < 0 ? n : pe + 1;
        for (FormatRun& r : m_runs)
            if (r.start >= pb && r.start < pe)
                r.format.apply(p);
        // When the paragraph starts before `begin`, a run is added at its start so the characters
        // before the range get the paragraph values too; the stable sort puts it back in order.
        if (pb < begin) {
            TextFormat f = formatAt(pb, pb);
            f.apply(p);
            m_runs.push_back(FormatRun{pb, f});
            std::stable_sort(m_runs.begin(), m_runs.end(), [](const FormatRun& a, const FormatRun& b) { return a.start < b.start; });
        }
    }
    normalizeRuns();
}

void EditText::dropLinkState()
{
    if (m_linkState == 0)
        return;
    // Restores the runs saved before the hover format was laid over them.
    m_runs = std::move(m_runsBeforeLink);
    m_runsBeforeLink.clear();
    m_linkState = 0;
    m_dirty = true;
}

void EditText::setLinkState(int begin, int end, int state)
{
    dropLinkState();
    // Link states need a sheet: 1 uses a:hover, and 2 lays a:active over a:hover.
    if (state == 0 || !m_styles || begin >= end)
        return;
    TextFormat over;
    bool styled = false;
    const auto take = [&](const char* selector) {
        if (const TextStyle* st = FindStyle(*m_styles, QLatin1String(selector))) {
            over.apply(st->format);
            styled = true;
        }
    };
    take("a:hover");
    if (state == 2)
        take("a:active");
    // Without matching selectors nothing is overlaid and no state is recorded.
    if (!styled)
        return;
    std::vector<FormatRun> before = m_runs;
    // setFormat calls dropLinkState, which does nothing while m_linkState is 0. The saved runs and
    // the state are therefore assigned after it, or it would restore them at once.
    setFormat(begin, end, over);
    m_runsBeforeLink = std::move(before);
    m_linkState = state;
}

QPointF EditText::lineOrigin(int i) const
{
    const std::vector<TextLine>& all = lines();
    if (i < 0 || i >= int(all.size()))
        return QPointF();
    const QRectF box = shownBounds();
    const int first = std::clamp(scroll - 1, 0, int(all.size()) - 1);
    const TextLine& line = all[std::size_t(i)];
    // hscroll counts pixels, 20 twips each, and moves the text left.
    return QPointF(box.left() - hscroll * 20.0 + line.x, box.top() + kGutter + line.top - all[std::size_t(first)].top);
}

int EditText::charAt(QPointF local) const
{
    const std::vector<TextLine>& all = lines();
    if (all.empty())
        return -1;
    const QRectF box = shownBounds();
    if (!box.contains(local))
        return -1;
    // Starts at the first visible line. A point above that line's top, past a line's width, or on
    // a line with no kept glyphs gives -1.
    for (int i = std::clamp(scroll - 1, 0, int(all.size()) - 1); i < int(all.size()); ++i) {
        const TextLine& line = all[std::size_t(i)];
        const QPointF origin = lineOrigin(i);
        if (local.y() < origin.y())
            return -1;
        if (local.y() >= origin.y() + line.height())
            continue;
        const double x = local.x() - origin.x();
        if (x < 0 || x >= line.width || line.glyphs.empty())
            return -1;
        int k = 0;
        // The character is the last glyph whose x is at or before the point.
        while (k + 1 < int(line.glyphs.size()) && line.glyphs[std::size_t(k) + 1].x <= x)
            ++k;
        const int index = line.firstChar + k;
        return index < line.endChar ? index : -1;
    }
    return -1;
}

QString EditText::linkAt(int index, int* begin, int* end) const
{
    // Returns an empty string for indexes outside the text; begin and end are written only when
    // given.
    if (index < 0 || index >= int(m_text.size()) || m_runs.empty())
        return QString();
    std::size_t r = 0;
    while (r + 1 < m_runs.size() && m_runs[r + 1].start <= index)
        ++r;
    const QString url = m_runs[r].format.url.value_or(QString());
    if (url.isEmpty())
        return url;
    // Neighbouring runs with the same address are the same link.
    std::size_t first = r, last = r;
    // Neighbouring runs with the same address widen the link span in both directions.
    while (first > 0 && m_runs[first - 1].format.url.value_or(QString()) == url)
        --first;
    while (last + 1 < m_runs.size() && m_runs[last + 1].format.url.value_or(QString()) == url)
        ++last;
    if (begin)
        *begin = m_runs[first].start;
    if (end)
        *end = last + 1 < m_runs.size() ? m_runs[last + 1].start : int(m_text.size());
    return url;
}

QString EditText::displayText() const
{
    if (!password)
        return m_text;
    // Every character except '\r' is masked, so a password field still breaks into the same
    // paragraphs.
    QString s = m_text;
    for (QChar& c : s)
        if (c != QLatin1Char('\r'))
            c = QLatin1Char('*');
    return s;
}

const std::vector<TextLine>& EditText::lines() const
{
    // Layout is deferred to the first read after a change; the const getters call it through
    // mutable state.
    if (m_dirty)
        layout();
    return m_lines;
}

QRectF EditText::shownBounds() const
{
    if (m_dirty)
        layout();
    return m_shown;
}

double EditText::textWidth() const
{
    if (m_dirty)
        layout();
    return m_textWidth;
}

double EditText::textHeight() const
{
    if (m_dirty)
        layout();
    return m_textHeight;
}

int EditText::maxScroll() const
{
    const auto& ls = lines();
    // Visible height is the shown box without the top and bottom gutters.
    const double visible = m_shown.height() - 2 * kGutter;
    // The first line from which the rest fits.
    double h = 0;
    int first = int(ls.size());
    // Walks up from the last line adding heights, with leading between lines but not after the
    // last. The last line is always counted, and +0.5 absorbs rounding. With 400 twips visible and
    // five 200-twip lines this returns 4.
    for (int i = int(ls.size()) - 1; i >= 0; --i) {
        h += ls[std::size_t(i)].ascent + ls[std::size_t(i)].descent + (i + 1 < int(ls.size()) ? ls[std::size_t(i)].leading : 0);
        if (h > visible + 0.5 && first < int(ls.size()))
            break;
        first = i;
    }
    // The result is 1-based and never below 1.
    return std::max(1, first + 1);
}

int EditText::bottomScroll() const
{
    const auto& ls = lines();
    const double visible = m_shown.height() - 2 * kGutter;
    // Measures down from the first visible line; that line always counts even when it is taller
    // than the box.
    const int from = std::clamp(scroll - 1, 0, std::max(0, int(ls.size()) - 1));
    int last = from;
    for (int i = from; i < int(ls.size()); ++i) {
        // A line fits when its bottom, measured from the first visible line's top, is within the
        // visible height plus 0.5.
        if (ls[std::size_t(i)].top - (ls.empty() ? 0 : ls[std::size_t(from)].top) + ls[std::size_t(i)].ascent + ls[std::size_t(i)].descent >
                visible + 0.5 &&
            i > from)
            break;
        last = i;
    }
    // Returns the 1-based number of the last line that fits.
    return last + 1;
}

int EditText::maxHScroll() const
{
    const double visible = shownBounds().width() - 2 * kGutter;
    // In pixels, rounded up: 1000 twips of text in a 900-twip view gives 5.
    return std::max(0, int(std::ceil((m_textWidth - visible) / 20.0)));
}

void EditText::layout() const
{
    // Cleared first, so the getters called during layout do not start it again.
    m_dirty = false;
    m_lines.clear();
    const QString shown = displayText();
    const int n = int(shown.size());
    std::unordered_map<QString, ResolvedFont> fonts;  // node-based: references stay valid
    // Caches one resolved font per face name and style for this layout pass.
    auto resolve = [&](const TextFormat& f) -> const ResolvedFont& {
        const QString name = f.font.value_or(QStringLiteral("Times New Roman"));
        const bool b = f.bold.value_or(false), it = f.italic.value_or(false);
        const QString key = name + QLatin1Char('\x01') + QLatin1Char(b ? 'b' : '-') + QLatin1Char(it ? 'i' : '-');
        auto found = fonts.find(key);
        if (found != fonts.end())
            return found->second;
        ResolvedFont r;
        if (embedFonts) {
            r.embedded = m_movie->fontNamed(name, b, it);
            // When no movie font matches the name and style, the field's own font is used if its
            // name matches, ignoring case.
            if (!r.embedded && m_def->hasFont) {
                const auto* own = dynamic_cast<const movie::FontChar*>(m_movie->character(m_def->fontId));
                if (own && own->name.compare(name, Qt::CaseInsensitive) == 0)
                    r.embedded = own;
            }
        } else {
            r.device = DeviceFont::Get(name, b, it);
        }
        return fonts.emplace(key, std::move(r)).first->second;
    };

    // Glyphs are stored only for lines near the ones shown: hostile text may hold millions.
    const int keepFrom = std::max(0, scroll - 1);
    // Glyphs are kept for 400 lines from the first visible one (scroll is 1-based); line metrics
    // are still computed for every line.
    const int keepTo = keepFrom + 400;
    std::size_t keptGlyphs = 0;  // and no more than kMaxKeptGlyphs over all lines

    // What wrapping needs of each character; glyphs are looked up again for the lines kept.
    struct Item {
        double advance = 0;
        float ascent = 0, descent = 0;
        int index = 0;
        char32_t code = 0;
        bool space = false;
    };
    // A tab gets only a colour and no shape. A device glyph's outline is held in `keep`, so it
    // outlives DeviceFont emptying its glyph cache.
    auto glyphOf = [&](const TextFormat& f, const ResolvedFont& rf, char32_t code) {
        PlacedGlyph g;
        g.color = f.color.value_or(0);
        if (code == '\t')
            return g;
        // Points times 20 gives twips.
        const double size = f.size.value_or(12) * 20;
        if (rf.embedded) {
            const int i = rf.embedded->glyphFor(code);
            if (i >= 0 && std::size_t(i) < rf.embedded->glyphs.size() && !rf.embedded->glyphs[std::size_t(i)].empty())
                g.shape = &rf.embedded->glyphs[std::size_t(i)];
            g.scale = size / rf.embedded->emSquare;
            g.zones = i >= 0 ? rf.embedded->zonesOf(std::size_t(i)) : nullptr;
            g.emSquare = rf.embedded->emSquare;
        } else if (rf.device) {
            g.keep = rf.device->glyph(code).shape;
            g.shape = g.keep.get();
            g.scale = size / DeviceFont::kEm;
        }
        return g;
    };
    std::vector<Item> items;
    const double fieldW = bounds.width();
    const bool wrap = wordWrap;
    double maxWidth = 0;
    double y = 0;
    int pos = 0;
    std::size_t runIndex = 0;
    // Moves the run cursor forward or back from where the last call left it, so mostly rising
    // indexes are cheap.
    auto formatOf = [&](int i) -> const TextFormat& {
        while (runIndex + 1 < m_runs.size() && m_runs[runIndex + 1].start <= i)
            ++runIndex;
        while (runIndex > 0 && m_runs[runIndex].start > i)
            --runIndex;
        return m_runs[runIndex].format;
    };
    struct Pending {
        TextLine line;
        double width;
        int align;
        double avail, lead;
        bool lastOfParagraph;
        std::vector<std::size_t> spaces;  // glyph slots of spaces, for justified lines
    };
    std::vector<Pending> pending;
    // pos <= n makes a trailing empty paragraph, and the line count is capped at kMaxLines.
    while (pos <= n && int(m_lines.size()) + int(pending.size()) < kMaxLines) {
        int pend = int(shown.indexOf(QLatin1Char('\r'), pos));
        if (pend < 0)
            pend = n;
        // Clamped to the last character, so the empty paragraph at the text end uses the last
        // run's format.
        const TextFormat& pf = formatOf(std::min(pos, std::max(0, n - 1)));
        const double lm = pf.leftMargin.value_or(0) * 20, rm = pf.rightMargin.value_or(0) * 20;
        const double indent = pf.indent.value_or(0) * 20, block = pf.blockIndent.value_or(0) * 20;
        const double leading = pf.leading.value_or(0) * 20;
        const int align = pf.align.value_or(0);
        // Width left for text: the field width minus both gutters, margins and block indent, all
        // converted to twips.
        const double availAll = fieldW - 2 * kGutter - lm - rm - block;
        // Measure the paragraph's characters.
        items.clear();
        char32_t prev = 0;
        const ResolvedFont* prevFont = nullptr;
        double paraAscent = 0, paraDescent = 0;
        {
            // The paragraph's first font gives its starting ascent and descent, so an empty
            // paragraph still has height. Embedded fonts without layout data use 0.9 and 0.2 of
            // the size.
            const TextFormat& f0 = formatOf(std::min(pos, std::max(0, n - 1)));
            const ResolvedFont& rf = resolve(f0);
            const double size = f0.size.value_or(12) * 20;
            if (rf.embedded) {
                const double s = size / rf.embedded->emSquare;
                paraAscent = rf.embedded->hasLayout ? std::trunc(rf.embedded->ascent * s) : size * 0.9;
                paraDescent = rf.embedded->hasLayout ? std::trunc(rf.embedded->descent * s) : size * 0.2;
            } else if (rf.device) {
                const double s = size / DeviceFont::kEm;
                paraAscent = std::trunc(rf.device->ascent() * s);
                paraDescent = std::trunc(rf.device->descent() * s);
            }
        }
        for (int i = pos; i < pend; ++i) {
            const QChar qc = shown[i];
            char32_t code = qc.unicode();
            // A surrogate pair becomes one item, with the high surrogate's index.
            if (qc.isHighSurrogate() && i + 1 < pend && shown[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(qc, shown[i + 1]);
                ++i;
            }
            const TextFormat& f = formatOf(i);
            const ResolvedFont& rf = resolve(f);
            const double size = f.size.value_or(12) * 20;
            Item it;
            it.space = code == ' ' || code == '\t';
            it.index = i;
            it.code = code;
            if (rf.embedded) {
                const movie::FontChar& font = *rf.embedded;
                const double s = size / font.emSquare;
                const int g = font.glyphFor(code);
                it.ascent = float(font.hasLayout ? std::trunc(font.ascent * s) : size * 0.9);
                it.descent = float(font.hasLayout ? std::trunc(font.descent * s) : size * 0.2);
                if (g >= 0) {
                    // Advances come from the font's layout table when present; otherwise the
                    // glyph's right edge plus 5% of the size is used.
                    if (font.hasLayout && std::size_t(g) < font.advances.size())
                        it.advance = std::trunc(font.advances[std::size_t(g)] * s);
                    else if (std::size_t(g) < font.glyphs.size())
                        it.advance = std::max(0.0, font.glyphs[std::size_t(g)].boundsTwips.right()) * s + size * 0.05;
                    // Embedded kerning is keyed by character codes and added to the previous
                    // item's advance, only when both characters use the same font.
                    if (f.kerning.value_or(false) && prevFont == &rf && prev) {
                        auto k = font.kerning.find(std::uint32_t(prev) << 16 | std::uint32_t(code));
                        if (k != font.kerning.end() && !items.empty())
                            items.back().advance += k->second * s;
                    }
                } else if (code == '\t') {
                    // An embedded font without a tab glyph makes a tab one em wide.
                    it.advance = size;
                }
            } else if (rf.device) {
                const double s = size / DeviceFont::kEm;
                // Device fonts measure a tab as a space.
                const DeviceFont::Glyph g = rf.device->glyph(code == '\t' ? U' ' : code);
                const double spacing = f.letterSpacing.value_or(0);
                it.advance = DeviceAdvance(g.advance, s, spacing);
                if (f.kerning.value_or(false) && prevFont == &rf && prev && !items.empty()) {
                    // The kern value is added in em units before DeviceAdvance, so pixel rounding
                    // applies to the sum. The previous character is measured with the current
                    // character's letter spacing.
                    if (const double k = rf.device->kerning(prev, code); k != 0)
                        items.back().advance = DeviceAdvance(rf.device->glyph(prev == '\t' ? U' ' : prev).advance + k, s, spacing);
                }
                it.ascent = float(std::trunc(rf.device->ascent() * s));
                it.descent = float(std::trunc(rf.device->descent() * s));
            }
            // For embedded fonts letter spacing is added in twips without rounding; device fonts
            // already added it inside DeviceAdvance.
            if (!rf.device)
                it.advance += f.letterSpacing.value_or(0) * 20;
            items.push_back(it);
            prev = code;
            prevFont = &rf;
        }
        // Break into lines.
        std::size_t start = 0;
        bool firstLine = true;
        // Breaks before a non-space that would overflow, never on a line's first item, then backs
        // up to just after the last space. With avail 1000 and items "ab cd" of 300 each, 'c'
        // would reach 1200, so "ab " stays on this line and "cd" moves on. A word with no space
        // breaks mid-word.
        do {
            const double avail = availAll - (firstLine ? indent : 0);
            double x = 0;
            std::size_t end = start, lastBreak = 0;
            bool hasBreak = false;
            for (; end < items.size(); ++end) {
                const Item& it = items[end];
                if (wrap && !it.space && x + it.advance > avail && end > start) {
                    break;
                }
                x += it.advance;
                if (it.space) {
                    lastBreak = end + 1;
                    hasBreak = true;
                }
            }
            if (end < items.size() && hasBreak && lastBreak > start)
                end = lastBreak;
            // Spaces at the end of a wrapped line stay on it.
            while (end < items.size() && items[end].space)
                ++end;
            Pending p;
            p.line.firstChar = pos + int(start);
            p.line.endChar = pos + int(end);
            // An empty line keeps the paragraph's metrics; otherwise the first item's metrics
            // replace them.
            p.line.ascent = paraAscent;
            p.line.descent = paraDescent;
            p.lastOfParagraph = end >= items.size();
            p.align = align;
            p.avail = avail;
            p.lead = lm + block + (firstLine ? indent : 0);
            const int lineIndex = int(m_lines.size() + pending.size());
            const bool keep = lineIndex >= keepFrom && lineIndex < keepTo;
            double gx = 0, trimmed = 0;
            for (std::size_t k = start; k < end; ++k) {
                const Item& it = items[k];
                // Items with zero ascent, which have no font, do not lower or raise the line after
                // its first item.
                if (k == start || it.ascent > 0) {
                    if (k == start) {
                        p.line.ascent = it.ascent;
                        p.line.descent = it.descent;
                    } else {
                        p.line.ascent = std::max(p.line.ascent, double(it.ascent));
                        p.line.descent = std::max(p.line.descent, double(it.descent));
                    }
                }
                // Glyphs are built only for kept lines and up to kMaxKeptGlyphs in total; width
                // and height are measured for every line.
                if (keep && keptGlyphs < kMaxKeptGlyphs) {
                    ++keptGlyphs;
                    // Spaces are recorded by glyph slot so justification can find them.
                    if (it.space)
                        p.spaces.push_back(p.line.glyphs.size());
                    const TextFormat& f = formatOf(it.index);
                    PlacedGlyph g = glyphOf(f, resolve(f), it.code);
                    g.x = gx;
                    // An underline is a zero-height rectangle spanning the glyph's advance, drawn
                    // in the glyph's colour.
                    if (f.underline.value_or(false))
                        p.line.underlines.push_back({QRectF(gx, 0, it.advance, 0), g.color});
                    p.line.glyphs.push_back(std::move(g));
                }
                gx += it.advance;
                // Trailing spaces add to gx but not to `trimmed`, so they do not count in the line
                // width used for alignment.
                if (!it.space)
                    trimmed = gx;
            }
            p.line.leading = leading;
            p.width = trimmed;
            p.line.width = trimmed;
            // The widest line includes its margins and indents, which autoSize uses for the box
            // width.
            maxWidth = std::max(maxWidth, trimmed + p.lead);
            pending.push_back(std::move(p));
            start = end;
            firstLine = false;
        } while (start < items.size() && int(m_lines.size() + pending.size()) < kMaxLines);
        pos = pend + 1;
    }
    // The box: autoSize fits it to the text.
    m_textWidth = maxWidth;
    // Leading is added between lines, not after the last one.
    double total = 0;
    for (std::size_t i = 0; i < pending.size(); ++i)
        total += pending[i].line.ascent + pending[i].line.descent + (i + 1 < pending.size() ? pending[i].line.leading : 0);
    m_textHeight = total;
    m_shown = bounds;
    if (autoSize != 0) {
        // Height is rounded up to whole pixels with both gutters: 275 twips of text gives ceil(355
        // / 20) × 20 = 360.
        const double h = std::ceil((total + 2 * kGutter) / 20.0) * 20.0;
        m_shown.setHeight(h);
        // The width is fitted only without word wrap. autoSize 2 keeps the old centre, 3 keeps the
        // right edge, and any other value keeps the left edge.
        if (!wordWrap) {
            const double w = std::ceil((maxWidth + 2 * kGutter) / 20.0) * 20.0;
            if (autoSize == 2)
                m_shown = QRectF(bounds.center().x() - w / 2, bounds.top(), w, h);
            else if (autoSize == 3)
                m_shown = QRectF(bounds.right() - w, bounds.top(), w, h);
            else
                m_shown = QRectF(bounds.left(), bounds.top(), w, h);
        }
    }
    // Place the lines.
    y = 0;
    const bool fitted = autoSize != 0 && !wordWrap;
    for (Pending& p : pending) {
        double offset = 0;
        // In a fitted box lines align within the widest line rather than within the field width.
        const double avail = fitted ? maxWidth - p.lead : p.avail;
        const double room = avail - p.width;
        if (p.align == 1)
            offset = room;
        else if (p.align == 2)
            offset = room / 2;
        else if (p.align == 3 && !p.lastOfParagraph && room > 0 && !p.spaces.empty()) {
            // Justified: the room goes to the spaces inside the line.
            std::size_t inner = 0;
            // Only spaces followed by another glyph count. With 60 twips of room and 3 such
            // spaces, each gets 20, and glyphs after the second space move by 40.
            for (std::size_t s : p.spaces)
                inner += s + 1 < p.line.glyphs.size();
            if (inner > 0) {
                const double each = room / double(inner);
                double shift = 0;
                std::size_t si = 0;
                for (std::size_t g = 0; g < p.line.glyphs.size(); ++g) {
                    p.line.glyphs[g].x += shift;
                    if (si < p.spaces.size() && p.spaces[si] == g) {
                        ++si;
                        if (g + 1 < p.line.glyphs.size())
                            shift += each;
                    }
                }
            }
        }
        if (!std::isfinite(offset))
            offset = 0;
        // Justified lines take no offset because the room was spread across their spaces; a
        // negative offset is clamped to 0.
        p.line.x = kGutter + p.lead + std::max(0.0, offset) * (p.align == 3 ? 0 : 1);
        if (p.align != 0 && offset < 0)
            p.line.x = kGutter + p.lead;  // text wider than the box starts at its left
        // Line tops are measured from the first line's top, not from the box.
        p.line.top = y;
        p.line.align = p.align;
        y += p.line.height();
        m_lines.push_back(std::move(p.line));
    }
}

// ---------------------------------------------------------------- HTML

namespace {

struct Tag {
    QString name;
    bool closing = false, selfClosing = false;
    QHash<QString, QString> attrs;  // lower-case names
};

// Takes the text between '<' and '>'. A leading '/' marks a closing tag, and names are lowered.
// Values may be single- or double-quoted or run up to whitespace. An attribute without a value
// maps to an empty string, and a later duplicate replaces the earlier one.
Tag ParseTag(const QString& body)
{
    Tag t;
    int i = 0;
    const int n = int(body.size());
    auto skipSpace = [&] {
        while (i < n && body[i].isSpace())
            ++i;
    };
    skipSpace();
    if (i < n && body[i] == QLatin1Char('/')) {
        t.closing = true;
        ++i;
    }
    const int nameStart = i;
    while (i < n && !body[i].isSpace() && body[i] != QLatin1Char('/') && body[i] != QLatin1Char('>'))
        ++i;
    t.name = body.mid(nameStart, i - nameStart).toLower();
    while (i < n) {
        skipSpace();
        // A '/' anywhere among the attributes marks the tag self-closing.
        if (i < n && body[i] == QLatin1Char('/')) {
            t.selfClosing = true;
            ++i;
            continue;
        }
        const int an = i;
        while (i < n && !body[i].isSpace() && body[i] != QLatin1Char('=') && body[i] != QLatin1Char('/'))
            ++i;
        const QString name = body.mid(an, i - an).toLower();
        // Skips one character, such as a stray '=', so the loop always makes progress.
        if (name.isEmpty()) {
            ++i;
            continue;
        }
        skipSpace();
        QString value;
        if (i < n && body[i] == QLatin1Char('=')) {
            ++i;
            skipSpace();
            if (i < n && (body[i] == QLatin1Char('"') || body[i] == QLatin1Char('\''))) {
                const QChar q = body[i++];
                const int vs = i;
                while (i < n && body[i] != q)
                    ++i;
                value = body.mid(vs, i - vs);
                ++i;
            } else {
                const int vs = i;
                while (i < n && !body[i].isSpace())
                    ++i;
                value = body.mid(vs, i - vs);
            }
        }
        t.attrs.insert(name, value);
    }
    return t;
}

QString DecodeEntities(const QString& s)
{
    // Text without '&' is returned unchanged.
    if (!s.contains(QLatin1Char('&')))
        return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('&')) {
            out += s[i];
            continue;
        }
        const int semi = int(s.indexOf(QLatin1Char(';'), i));
        // The ';' must come within 10 characters; otherwise the '&' is kept as a literal and
        // scanning goes on after it.
        if (semi < 0 || semi - i > 10) {
            out += s[i];
            continue;
        }
        const QString name = s.mid(i + 1, semi - i - 1);
        QString rep;
        if (name == QLatin1String("lt"))
            rep = QStringLiteral("<");
        else if (name == QLatin1String("gt"))
            rep = QStringLiteral(">");
        else if (name == QLatin1String("amp"))
            rep = QStringLiteral("&");
        else if (name == QLatin1String("quot"))
            rep = QStringLiteral("\"");
        else if (name == QLatin1String("apos"))
            rep = QStringLiteral("'");
        else if (name == QLatin1String("nbsp"))
            rep = QString(QChar(0xA0));
        else if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            // Numeric entities may be decimal or hex: "&#65;" gives "A". Zero and values from
            // 0x110000 up leave the text as written.
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code < 0x110000) {
                const char32_t c = code;
                rep = QString::fromUcs4(&c, 1);
            }
        }
        if (rep.isNull()) {
            out += s[i];
            continue;
        }
        out += rep;
        i = semi;
    }
    return out;
}

std::optional<std::uint32_t> ParseColor(const QString& v)
{
    QString s = v.trimmed();
    if (s.startsWith(QLatin1Char('#')))
        s = s.mid(1);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        s = s.mid(2);
    bool ok = false;
    // Accepts "#", "0x" or bare hex and keeps the low 24 bits; an empty value fails to parse and
    // gives nullopt.
    const uint c = s.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return std::uint32_t(c & 0xFFFFFF);
}

}  // namespace

void ParseHtml(const QString& htmlIn, const TextFormat& base, bool condenseWhite, QString& text, std::vector<FormatRun>& runs,
               const TextStyles* styles)
{
    // The source is capped at twice kMaxChars, and text output at kMaxChars.
    const QString html = htmlIn.left(EditText::kMaxChars * 2);
    text.clear();
    runs.clear();
    struct Open {
        QString tag;
        TextFormat format;
    };
    // Each open tag carries the format in force inside it; text is appended in the innermost
    // format, or `base` when none is open.
    std::vector<Open> stack;
    int overflow = 0;  // tags opened beyond the depth limit: their formats are ignored
    auto current = [&]() -> const TextFormat& { return stack.empty() ? base : stack.back().format; };
    bool pendingBreak = false;
    // A new run starts only when the format changes. A run with no text yet is overwritten rather
    // than followed by an empty one.
    auto append = [&](const QString& s, const TextFormat& f) {
        if (s.isEmpty() || text.size() >= EditText::kMaxChars)
            return;
        if (runs.empty() || !(runs.back().format == f)) {
            if (!runs.empty() && runs.back().start == text.size())
                runs.back().format = f;
            else
                runs.push_back(FormatRun{int(text.size()), f});
        }
        text += s.left(EditText::kMaxChars - text.size());
    };
    // Closing a block only sets pendingBreak. The '\r' is written when more text or a break
    // follows, so a final </p> adds no trailing break.
    auto flushBreak = [&] {
        if (pendingBreak) {
            pendingBreak = false;
            append(QStringLiteral("\r"), current());
        }
    };
    // Tags past kMaxHtmlDepth are only counted, and the next closes consume that count before
    // touching the stack, whatever their names.
    auto push = [&](const QString& tag, const TextFormat& f) {
        if (stack.size() >= std::size_t(EditText::kMaxHtmlDepth)) {
            ++overflow;
            return;
        }
        stack.push_back(Open{tag, f});
    };
    auto pop = [&](const QString& tag) {
        if (overflow > 0) {
            --overflow;
            return;
        }
        // Closes the innermost open tag of that name and everything opened inside it; a close
        // with no open tag of its name is ignored.
        for (int k = int(stack.size()) - 1; k >= 0; --k) {
            // For the stack [p, b, i], closing "b" leaves [p].
            if (stack[std::size_t(k)].tag == tag) {
                stack.resize(std::size_t(k));
                return;
            }
        }
    };
    // An unknown align value means left (0).
    auto paragraphFormat = [&](TextFormat f, const Tag& t) {
        if (t.attrs.contains(QStringLiteral("align"))) {
            const QString a = t.attrs.value(QStringLiteral("align")).toLower();
            f.align = a == QLatin1String("right") ? 1 : a == QLatin1String("center") ? 2 : a == QLatin1String("justify") ? 3 : 0;
        }
        return f;
    };
    int i = 0;
    const int n = int(html.size());
    while (i < n && text.size() < EditText::kMaxChars) {
        if (html[i] == QLatin1Char('<')) {
            // An unterminated tag ends the text.
            const int close = int(html.indexOf(QLatin1Char('>'), i + 1));
            if (close < 0)
                break;  // an unfinished tag ends the text
            const Tag t = ParseTag(html.mid(i + 1, close - i - 1));
            i = close + 1;
            // Comments and declarations are skipped, each ending at its first '>'.
            if (t.name.startsWith(QLatin1Char('!')) || t.name.startsWith(QLatin1Char('?')))
                continue;
            TextFormat f = current();
            // A line-break tag adds '\r' in the current format; its closing form is ignored.
            if (t.name == QLatin1String("br") || t.name == QLatin1String("sbr")) {
                if (!t.closing) {
                    flushBreak();
                    append(QStringLiteral("\r"), f);
                }
                continue;
            }
            // Styles: the tag's selector, then its class; `display` makes any tag a block or
            // hides it.
            std::optional<QString> display;
            // The tag selector, then a:link for links, then the class selector are laid over the
            // format in that order, so later ones win. Closing tags only look up `display`.
            if (styles) {
                auto take = [&](const QString& selector) {
                    if (const TextStyle* st = FindStyle(*styles, selector)) {
                        f.apply(st->format);
                        if (st->display)
                            display = st->display;
                    }
                };
                if (!t.closing) {
                    // The tags that carry their own formatting take no tag selector.
                    if (t.name != QLatin1String("font") && t.name != QLatin1String("textformat") && t.name != QLatin1String("span"))
                        take(t.name);
                    if (t.name == QLatin1String("a"))
                        take(QStringLiteral("a:link"));
                    if (t.attrs.contains(QStringLiteral("class")))
                        take(QLatin1Char('.') + t.attrs.value(QStringLiteral("class")));
                } else if (const TextStyle* st = FindStyle(*styles, t.name); st && st->display) {
                    display = st->display;
                }
            }
            // With a style sheet only `display: block` makes a paragraph.
            const bool block = display ? *display == QLatin1String("block")
                                       : (!styles && (t.name == QLatin1String("p") || t.name == QLatin1String("li")));
            // A hidden element's content is skipped up to the next "</name" in any case, and
            // nothing is pushed for it.
            if (display && *display == QLatin1String("none")) {
                // A hidden element: its content is skipped up to its close.
                if (!t.closing && !t.selfClosing) {
                    const int closeAt = int(html.indexOf(QLatin1String("</") + t.name, i, Qt::CaseInsensitive));
                    i = closeAt < 0 ? n : closeAt;
                }
                continue;
            }
            if (block) {
                // Closing a block pops it and defers its break until more content follows.
                if (t.closing) {
                    pop(t.name);
                    pendingBreak = true;
                    continue;
                }
                flushBreak();
                // A new block starts on a new line unless the text is empty or already ends with a
                // break.
                if (!text.isEmpty() && !text.endsWith(QLatin1Char('\r')))
                    append(QStringLiteral("\r"), f);
                f = paragraphFormat(f, t);
                if (t.name == QLatin1String("li"))
                    f.bullet = true;
                if (!t.selfClosing)
                    push(t.name, f);
                continue;
            }
            if (styles && (t.name == QLatin1String("p") || t.name == QLatin1String("li"))) {
                // Inline under a style sheet, but still aligned and bulleted.
                if (t.closing) {
                    pop(t.name);
                    continue;
                }
                f = paragraphFormat(f, t);
                if (t.name == QLatin1String("li"))
                    f.bullet = true;
                if (!t.selfClosing)
                    push(t.name, f);
                continue;
            }
            if (t.closing) {
                pop(t.name);
                continue;
            }
            if (t.name == QLatin1String("b"))
                f.bold = true;
            else if (t.name == QLatin1String("i"))
                f.italic = true;
            else if (t.name == QLatin1String("u"))
                f.underline = true;
            else if (t.name == QLatin1String("a")) {
                f.url = t.attrs.value(QStringLiteral("href"));
                f.target = t.attrs.value(QStringLiteral("target"));
            } else if (t.name == QLatin1String("font")) {
                if (t.attrs.contains(QStringLiteral("face")))
                    f.font = t.attrs.value(QStringLiteral("face"));
                if (t.attrs.contains(QStringLiteral("size"))) {
                    const QString v = t.attrs.value(QStringLiteral("size")).trimmed();
                    bool ok = false;
                    const double num = v.toDouble(&ok);
                    if (ok && std::isfinite(num)) {
                        // A signed size is relative: "+2" on 12 gives 14. Results are clamped to 0
                        // through 2000.
                        const double size = (v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-'))) ? f.size.value_or(12) + num : num;
                        f.size = std::clamp(size, 0.0, 2000.0);
                    }
                }
                // The colour changes only when the attribute is present and parses as hex.
                if (auto c = ParseColor(t.attrs.value(QStringLiteral("color"))); c && t.attrs.contains(QStringLiteral("color")))
                    f.color = c;
                if (t.attrs.contains(QStringLiteral("letterspacing"))) {
                    const double ls = t.attrs.value(QStringLiteral("letterspacing")).toDouble();
                    if (std::isfinite(ls))
                        f.letterSpacing = std::clamp(ls, -1000.0, 1000.0);
                }
                if (t.attrs.contains(QStringLiteral("kerning")))
                    f.kerning = t.attrs.value(QStringLiteral("kerning")).toInt() != 0;
            } else if (t.name == QLatin1String("textformat")) {
                // Values that do not parse or are not finite are ignored; the rest are clamped to
                // ±10000.
                auto num = [&](const char* name, std::optional<double>& to) {
                    const QString key = QLatin1String(name);
                    if (!t.attrs.contains(key))
                        return;
                    bool ok = false;
                    const double v = t.attrs.value(key).toDouble(&ok);
                    if (ok && std::isfinite(v))
                        to = std::clamp(v, -10000.0, 10000.0);
                };
                num("leftmargin", f.leftMargin);
                num("rightmargin", f.rightMargin);
                num("indent", f.indent);
                num("blockindent", f.blockIndent);
                num("leading", f.leading);
                // At most 64 tab stops are kept; an entry that does not parse becomes 0.
                if (t.attrs.contains(QStringLiteral("tabstops"))) {
                    std::vector<double> stops;
                    for (const QString& s : t.attrs.value(QStringLiteral("tabstops")).split(QLatin1Char(','), Qt::SkipEmptyParts))
                        if (stops.size() < 64)
                            stops.push_back(s.toDouble());
                    f.tabStops = stops;
                }
            } else if (t.name == QLatin1String("img")) {
                // An image is neither drawn nor pushed, so a matching close finds nothing to close
                // and is ignored.
                continue;  // a placeholder: images in text are not drawn
            } else if (t.name != QLatin1String("span")) {
                // Unknown tags: their content shows in the surrounding format.
            }
            if (!t.selfClosing)
                push(t.name, f);
            continue;
        }
        // Text runs up to the next '<', with entities decoded.
        const int next = int(html.indexOf(QLatin1Char('<'), i));
        const int end = next < 0 ? n : next;
        QString chunk = DecodeEntities(html.mid(i, end - i));
        i = end;
        if (condenseWhite) {
            // A whitespace-only chunk becomes one space. Runs of whitespace collapse to one space,
            // also across chunks when the text already ends in a space: "a \n  b" becomes "a b".
            chunk = chunk.simplified().isEmpty() && !chunk.isEmpty() ? QStringLiteral(" ") : chunk;
            QString c2;
            bool space = !text.isEmpty() && text.endsWith(QLatin1Char(' '));
            for (QChar c : chunk) {
                if (c.isSpace()) {
                    if (!space)
                        c2 += QLatin1Char(' ');
                    space = true;
                } else {
                    c2 += c;
                    space = false;
                }
            }
            chunk = c2;
        } else {
            // Without condenseWhite, line ends become '\r' the same way Normalize converts them.
            chunk.replace(QLatin1String("\r\n"), QLatin1String("\r"));
            chunk.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        }
        if (chunk.isEmpty())
            continue;
        flushBreak();
        append(chunk, current());
    }
    // Text with no characters still gets one run carrying the base format.
    if (runs.empty())
        runs.push_back(FormatRun{0, base});
}

}  // namespace flash::player
