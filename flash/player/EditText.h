#pragma once

#include "flash/geom/ShapeGeometry.h"
#include "flash/movie/Text.h"

#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace flash::movie {
class Movie;
}

namespace flash::player {

struct ScriptObject;

// Character and paragraph format. A member that is not set means "not given" in a format being
// applied, and "differs along the range" in a format read back.
struct TextFormat {
    std::optional<QString> font;
    std::optional<double> size;  // pixels
    std::optional<std::uint32_t> color;  // 0xRRGGBB
    std::optional<bool> bold, italic, underline, bullet, kerning;
    std::optional<QString> url, target;
    std::optional<int> align;  // 0 left, 1 right, 2 centre, 3 justify
    std::optional<double> leftMargin, rightMargin, indent, leading, blockIndent, letterSpacing;  // pixels
    std::optional<std::vector<double>> tabStops;

    // Members given in `over` replace these.
    void apply(const TextFormat& over);
    // Members equal in both stay; the others become unset.
    void intersect(const TextFormat& other);
    bool operator==(const TextFormat&) const = default;
    // The format of a new field: Times New Roman 12, black, left.
    static TextFormat Default();
};

// What a style sheet says for one selector: a format to apply and, where given, whether the
// element is a block (a paragraph) or hidden.
struct TextStyle {
    TextFormat format;
    std::optional<QString> display;  // "block", "inline", "none"
};
// By selector: tag names ("p"), classes (".name"), "a:link"/"a:hover"/"a:active".
using TextStyles = std::vector<std::pair<QString, TextStyle>>;
const TextStyle* FindStyle(const TextStyles& styles, const QString& selector);

// A run of text in one format: from `start` to the next run's start.
struct FormatRun {
    int start = 0;
    TextFormat format;  // every member set
};

// One glyph placed by the layout, in the field's twips.
struct PlacedGlyph {
    const geom::ShapeGeometry* shape = nullptr;
    std::shared_ptr<const geom::ShapeGeometry> keep;  // device glyphs: held while laid out
    double x = 0, scale = 1;  // glyph units to twips
    std::uint32_t color = 0;
    // Embedded glyphs: what advanced anti-aliasing fits to the pixel grid.
    const geom::GlyphZones* zones = nullptr;
    double emSquare = 0;
};

struct TextLine {
    double x = 0, top = 0, ascent = 0, descent = 0, leading = 0, width = 0;
    int firstChar = 0, endChar = 0;
    int align = 0;  // of its paragraph: 0 left, 1 right, 2 centre, 3 justify
    std::vector<PlacedGlyph> glyphs;
    std::vector<std::pair<QRectF, std::uint32_t>> underlines;  // field twips, colour
    double height() const { return ascent + descent + leading; }
};

// A text field's state: created from DefineEditText or by createTextField, changed by scripts
// and input. The layout is rebuilt lazily after every change.
class EditText {
public:
    EditText(const movie::EditTextChar& def, const movie::Movie& movie);

    const movie::EditTextChar& definition() const { return *m_def; }

    // The text as scripts see it: paragraphs end in '\r'.
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // The HTML subset; a field without the HTML flag takes it as plain text too (as the
    // reference player does for htmlText only when html is set: the caller decides).
    void setHtmlText(const QString& html);
    QString htmlText() const;
    // Replaces [begin, end) with `text` in the format of the new text (or the format at begin).
    void replace(int begin, int end, const QString& text, const TextFormat* format = nullptr);

    TextFormat formatAt(int begin, int end) const;  // over a range; empty range: at begin
    void setFormat(int begin, int end, const TextFormat& f);
    const TextFormat& newFormat() const { return m_newFormat; }
    void setNewFormat(const TextFormat& f) { m_newFormat.apply(f); }

    // A style sheet: while set, htmlText is parsed with these styles even without the HTML flag,
    // reads back as it was set, and the user cannot edit the field.
    void setStyles(std::shared_ptr<const TextStyles> styles, bool relayout = true);
    const std::shared_ptr<const TextStyles>& styles() const { return m_styles; }
    bool editable() const { return input && !m_styles; }
    std::shared_ptr<ScriptObject> styleSheetObject;  // the script's StyleSheet, for the getter

    // Properties.
    QRectF bounds;  // twips, as set (autoSize moves the shown bounds)
    bool wordWrap = false, multiline = false, password = false, input = false, selectable = true, border = false,
         background = false, html = false, embedFonts = false, condenseWhite = false;
    int autoSize = 0;  // 0 none, 1 left, 2 centre, 3 right
    geom::TextRendering rendering;  // anti-aliasing of embedded text (antiAliasType, gridFitType, ...)
    std::uint32_t borderColor = 0x000000, backgroundColor = 0xFFFFFF;
    int maxChars = 0;
    QString restrict;
    QString variable;
    int scroll = 1;       // first line shown, from 1
    double hscroll = 0;   // pixels
    int selBegin = 0, selEnd = 0;
    bool focused = false;
    // The value of the bound variable when it was last seen, to notice changes.
    QString boundSeen;
    bool boundKnown = false;

    // Changes to the properties above that move text must call this.
    void invalidate() { m_dirty = true; }

    // The laid-out lines and their extent (twips); bounds after autoSize.
    const std::vector<TextLine>& lines() const;
    QRectF shownBounds() const;
    double textWidth() const;   // twips
    double textHeight() const;  // twips
    int maxScroll() const;
    int bottomScroll() const;
    int maxHScroll() const;  // pixels

    // Where line `i` starts in the field's own coordinates (twips), after scrolling: its left
    // edge and its top.
    QPointF lineOrigin(int i) const;
    // The character under a point in the field's own coordinates (twips); -1 where none.
    int charAt(QPointF local) const;
    // The link (href) of the text at `index` and the characters it spans; empty where none.
    QString linkAt(int index, int* begin = nullptr, int* end = nullptr) const;
    // The pointer over (1) or pressing (2) the link [begin, end) of a styled field shows it in
    // the a:hover (and a:active) style; 0 shows it as it was.
    void setLinkState(int begin, int end, int state);

    // Limits against hostile text: characters kept, lines laid out, HTML nesting.
    static constexpr int kMaxChars = 2 * 1024 * 1024;
    static constexpr int kMaxLines = 100000;
    static constexpr int kMaxHtmlDepth = 256;
    static constexpr std::size_t kMaxKeptGlyphs = 65536;  // placed glyphs kept for drawing

private:
    void layout() const;
    void normalizeRuns();
    QString displayText() const;
    QString generatedHtml() const;
    void dropLinkState();

    const movie::EditTextChar* m_def;
    const movie::Movie* m_movie;
    QString m_text;
    std::vector<FormatRun> m_runs;  // sorted by start, the first at 0
    TextFormat m_newFormat;
    std::shared_ptr<const TextStyles> m_styles;
    QString m_styledSource;  // htmlText as set while styled
    int m_linkState = 0;
    std::vector<FormatRun> m_runsBeforeLink;  // while a link shows its hover style

    mutable bool m_dirty = true;
    mutable std::vector<TextLine> m_lines;
    mutable QRectF m_shown;
    mutable double m_textWidth = 0, m_textHeight = 0;
};

// Parses the HTML subset into text and runs, starting from `base`. Bounded by the limits above.
void ParseHtml(const QString& html, const TextFormat& base, bool condenseWhite, QString& text, std::vector<FormatRun>& runs,
               const TextStyles* styles = nullptr);

}  // namespace flash::player
