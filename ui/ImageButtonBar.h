#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>

// One button of a bar: its rectangle is the same in the bar and in each of the four bitmaps.
struct ImageBarItem {
    std::int32_t enabled;  // zero: drawn disabled, never hot or pressed
    std::int32_t id;       // posted as the first parameter on a click
    std::int32_t x, y, width, height;
    std::int32_t tipId;    // string-table number of the tooltip
};

// A strip of image buttons cut out of four skin bitmaps (normal, hot, pressed, disabled). It
// follows the pointer, shows a tooltip per button and posts a message when a button is clicked.
class CImageButtonBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 100;

    explicit CImageButtonBar(QWidget* parent = nullptr);
    ~CImageButtonBar() override;

    // `bitmapIds`: normal, hot, pressed and disabled, in that order. Items beyond kMaxItems are
    // ignored. Returns true (the tooltips are always available here).
    bool Create(int count, const ImageBarItem* items, const unsigned bitmapIds[4]);
    // The same with pictures given directly.
    bool Create(int count, const ImageBarItem* items, const QPixmap bitmaps[4]);

    // Where clicks are posted (platform::PostMessage): message `msg`, first parameter the id.
    void SetNotify(QObject* wnd, unsigned msg);
    void SetItemEnabled(int id, bool enabled);

    int GetItemCount() const { return m_nCount; }
    const ImageBarItem& GetItem(int index) const { return m_items[index]; }
    int GetHotIndex() const { return m_nHotIndex; }
    int GetPressedIndex() const { return m_nPressedIndex; }
    bool IsTracking() const { return m_bTracking; }
    QSize GetBitmapSize() const { return QSize(m_nWidth, m_nHeight); }

    // Index of the first enabled item containing `pt`, or -1.
    int HitTest(const QPoint& pt) const;

    QSize sizeHint() const override;

protected:
    virtual void OnPaint(QPainter& p);

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QRect itemRect(int index) const;

    ImageBarItem m_items[kMaxItems] = {};
    int m_nCount = 0;
    QPixmap m_bmpNormal, m_bmpHot, m_bmpPressed, m_bmpDisabled;
    int m_nWidth = 0, m_nHeight = 0;
    int m_nHotIndex = -1;
    int m_nPressedIndex = -1;
    QPointer<QObject> m_pNotifyWnd;
    unsigned m_nNotifyMsg = 0;
    bool m_bTracking = false;
};
