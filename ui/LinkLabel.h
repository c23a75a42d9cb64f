#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A static text that behaves like a web link: link colours (another while the pointer is over
// it, another once opened), an underlined font, the hand cursor, its address as tooltip, an
// optional fit to its text, and a click opens the address.
class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit CLinkLabel(QWidget* parent = nullptr);
    CLinkLabel(const QString& text, QWidget* parent = nullptr);

    // Completes the label once its text, font, alignment and geometry are set (the dialog does
    // this when it initialises): fills in the address or the text from each other, applies the
    // underline, fits the size and sets up the cursor and tooltip.
    void Subclass();

    void SetURL(const QString& url);
    QString GetURL() const { return m_strUrl; }
    // An invalid `hover` colour means the desktop's highlight colour at the time of the call.
    void SetLinkColors(const QColor& link, const QColor& visited, const QColor& hover = QColor());
    void SetVisited(bool visited = true);
    bool GetVisited() const { return m_bVisited; }
    void SetAutoSize(bool autoSize = true);
    void SetUnderline(bool underline = true);
    bool IsHover() const { return m_bHover; }

    QColor LinkColor() const { return m_crLink; }
    QColor VisitedColor() const { return m_crVisited; }
    QColor HoverColor() const { return m_crHover; }
    // The colour the text is drawn in now.
    QColor CurrentColor() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init();
    void applyColor();
    void applyFont();
    void positionWindow();
    void onClicked();

    QString m_strUrl;
    QColor m_crLink{230, 238, 28};
    QColor m_crVisited{0, 255, 0};
    QColor m_crHover{5, 206, 30};
    bool m_bHover = false;
    bool m_bVisited = false;
    bool m_bUnderline = true;
    bool m_bAutoSize = true;
    bool m_bSubclassed = false;
    bool m_bPressed = false;
    bool m_bApplying = false;
};
