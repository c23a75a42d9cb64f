#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

// A colour as the mark-up names it: a colour value (red in the low byte), or, with the top bit set, the
// system colour whose number is in the low bits, resolved whenever the colour is asked for.
class CColorSpec {
public:
    static constexpr std::uint32_t kSystemBit = 0x80000000u;

    CColorSpec() = default;
    explicit CColorSpec(std::uint32_t value) : m_value(value) {}
    // From "r,g,b", "#RRGGBB" or a colour name (plain or system); anything unreadable is black.
    explicit CColorSpec(const QString& text);

    std::uint32_t Value() const { return m_value; }
    bool IsSystemColor() const { return (m_value & kSystemBit) != 0; }
    QColor GetColor() const;

    static std::uint32_t Parse(const QString& text);
    static std::uint32_t FromColor(const QColor& color);

private:
    std::uint32_t m_value = 0;
};
