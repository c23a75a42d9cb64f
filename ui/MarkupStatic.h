#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

// A static text that shows its text written in a small HTML-like mark-up (bold, italic,
// underline, strike-out, centring, big/small, sub/superscript, font colour/face/size, code face,
// links, rules, line breaks and a fixed set of entities), word-wrapped to its width. The text
// is laid out once into an off-screen picture that later paints copy until the text changes.
class CMarkupStatic : public QWidget {
    Q_OBJECT
public:
    // One piece of text as it was drawn.
    struct Run {
        QString text;
        QPoint pos;  // top-left, client coordinates
        QFont font;
        QColor color;
        QColor background;  // invalid when drawn without a background
    };
    struct RuleLine {
        int y;
        int width;  // pen width
        QColor color;
    };

    explicit CMarkupStatic(QWidget* parent = nullptr);
    ~CMarkupStatic() override;

    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }

    // Return the previous colour. A change shows at the next layout (the next SetWindowText).
    virtual QColor SetBkColor(const QString& name);
    virtual QColor SetBkColor(const QColor& color);
    virtual QColor SetTextColor(const QString& name);
    virtual QColor SetTextColor(const QColor& color);

    // Drawn without background over whatever lies under the control.
    void SetTransparent(bool transparent);

    // "APP:name" links send `message` (with `wParam`, lParam 0) to `target`.
    void AddAppCommand(QObject* target, unsigned message, std::uintptr_t wParam, const QString& name);

    // Lays the text out now if it changed (painting does this too).
    void LayoutIfDirty();
    bool IsDirty() const { return m_bDirty; }
    const std::vector<Run>& GetRuns() const { return m_runs; }
    const std::vector<RuleLine>& GetRules() const { return m_rules; }
    const std::vector<QRect>& GetLinkRects() const { return m_linkRects; }
    const QStringList& GetLinkTargets() const { return m_linkTargets; }
    bool IsOverLink() const { return m_bOverLink; }

    // Entities replaced by their placeholder (0x01 and a code), as the layout reads them.
    static QString ReplaceEntities(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct LogFont {
        int height = 0;  // negative: character height in pixels; positive: cell height
        QString face;
    };
    struct AppCommand {
        QPointer<QObject> target;
        unsigned message;
        std::uintptr_t wParam;
        QString name;
    };

    void resetStyle();
    void layout();
    QFont buildFont() const;
    int wordWrap(QPainter& p, const QString& piece, QRect& rect, int x);
    void drawPiece(QPainter& p, const QString& piece, QRect& rect, int& x);
    int linkAt(const QPoint& pos) const;
    void openLink(const QString& target);

    QString m_strText;
    QColor m_crBk;
    QColor m_crText;
    bool m_bTransparent = false;

    // Style state, reset before each new text.
    int m_nBold = 0, m_nItalic = 0, m_nUnderline = 0, m_nStrike = 0, m_nCenter = 0, m_nSub = 0, m_nSup = 0;
    int m_nPendingRules = 0;
    int m_nRuleSize = 2;
    bool m_bInLink = false;
    bool m_bLineBreak = false;
    int m_nCurrentY = 0;
    bool m_bSizeSeen = false;
    LogFont m_baseFont, m_workFont;
    QColor m_crCurText, m_crCurBk;
    QString m_strLinkTarget;
    int m_nLastDescent = 0;

    std::vector<QRect> m_linkRects;
    QStringList m_linkTargets;
    std::vector<Run> m_runs;
    std::vector<RuleLine> m_rules;
    std::vector<AppCommand> m_appCommands;

    QImage m_surface;
    bool m_bDirty = true;
    bool m_bOverLink = false;
    int m_nPressedLink = -1;
};
