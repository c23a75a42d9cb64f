/*
 * Turns colour text from the mark-up into a packed 32-bit value and turns that value back into a
 * QColor. CColorSpec::Parse tries three forms in order: a comma list of decimal channels, a
 * seven-character '#' hex form, and a name from kNamedColors matched regardless of case. Anything
 * else, and a null string, yields 0, which reads as black. A packed value keeps red in bits 0-7,
 * green in 8-15 and blue in 16-23. With kSystemBit set, the value instead carries a number that
 * GetColor passes to GetSysColor each time it is called.
 */
#include "ui/ColorSpecs.h"

#include "ui/SysColors.h"

#include <cstdlib>
#include <iterator>

namespace {

// One row of the name table: either a packed colour or kSystemBit ORed with a number for
// GetSysColor.
struct NamedColor {
    const char* name;
    std::uint32_t value;  // red in the low byte; or a system colour number with the top bit
};

constexpr std::uint32_t kSystemBit = CColorSpec::kSystemBit;

// Searched in this order, without regard to case.
const NamedColor kNamedColors[] = {
    {"AliceBlue", 0xFFF8F0u},
    {"AntiqueWhite", 0xD7EBFAu},
    {"Aqua", 0xFFFF00u},
    {"Aquamarine", 0xD4FF7Fu},
    {"Azure", 0xFFFFF0u},
    {"Beige", 0xDCF5F5u},
    {"Bisque", 0xC4E4FFu},
    {"Black", 0x000000u},
    {"BlanchedAlmond", 0xCDFFFFu},
    {"Blue", 0xFF0000u},
    {"BlueViolet", 0xE22B8Au},
    {"Brown", 0x2A2AA5u},
    {"Burlywood", 0x87B8DEu},
    {"CadetBlue", 0xA09E5Fu},
    {"Chartreuse", 0x00FF7Fu},
    {"Chocolate", 0x1E69D2u},
    {"Coral", 0x507FFFu},
    {"CornflowerBlue", 0xED9564u},
    {"Cornsilk", 0xDCF8FFu},
    {"Crimson", 0x3C14DCu},
    {"Cyan", 0xFFFF00u},
    {"DarkBlue", 0x8B0000u},
    {"DarkCyan", 0x8B8B00u},
    {"DarkGoldenRod", 0x0B86B8u},
    {"DarkGray", 0xA9A9A9u},
    {"DarkGreen", 0x006400u},
    {"DarkKhaki", 0x6BB7BDu},
    {"DarkMagenta", 0x8B008Bu},
    {"DarkOliveGreen", 0x2F6B55u},
    {"DarkOrange", 0x008CFFu},
    {"DarkOrchid", 0xCC3299u},
    {"DarkRed", 0x00008Bu},
    {"DarkSalmon", 0x7A96E9u},
    {"DarkSeaGreen", 0x8FBC8Fu},
    {"DarkSlateBlue", 0x8B3D48u},
    {"DarkSlateGray", 0x4F4F2Fu},
    {"DarkTurquoise", 0xD1CE00u},
    {"DarkViolet", 0xD30094u},
    {"DeepPink", 0x9314FFu},
    {"DeepSkyBlue", 0xFFBF00u},
    {"DimGray", 0x696969u},
    {"DodgerBlue", 0xFF901Eu},
    {"FireBrick", 0x2222B2u},
    {"FloralWhite", 0xF0FAFFu},
    {"ForestGreen", 0x228B22u},
    {"Fuchsia", 0xFF00FFu},
    {"Gainsboro", 0xDCDCDCu},
    {"GhostWhite", 0xFFF8F8u},
    {"Gold", 0x00D7FFu},
    {"GoldenRod", 0x20A5DAu},
    {"Gray", 0x7F7F7Fu},
    {"Green", 0x008000u},
    {"GreenYellow", 0x2FFFADu},
    {"HoneyDew", 0xF0FFF0u},
    {"HotPink", 0xB469FFu},
    {"IndianRed", 0x5C5CCDu},
    {"Indigo", 0x82004Bu},
    {"Ivory", 0xF0FFFFu},
    {"Khaki", 0x8CE6F0u},
    {"Lavender", 0xFAE6E6u},
    {"LavenderBlush", 0xF5F0FFu},
    {"Lawngreen", 0x00FC7Cu},
    {"LemonChiffon", 0xCDFAFFu},
    {"LightBlue", 0xE6D8ADu},
    {"LightCoral", 0x8080F0u},
    {"LightCyan", 0xFFFFE0u},
    {"LightGoldenRodYellow", 0xD2FAFAu},
    {"LightGreen", 0x90EE90u},
    {"LightGrey", 0xD3D3D3u},
    {"LightPink", 0xC1B6FFu},
    {"LightSalmon", 0x7AA0FFu},
    {"LightSeaGreen", 0xAAB220u},
    {"LightSkyBlue", 0xFACE87u},
    {"LightSlateGray", 0x998877u},
    {"LightSteelBlue", 0xDEC4B0u},
    {"LightYellow", 0xE0FFFFu},
    {"Lime", 0x00FF00u},
    {"LimeGreen", 0x32CD32u},
    {"Linen", 0xE6F0FAu},
    {"Magenta", 0xFF00FFu},
    {"Maroon", 0x000080u},
    {"MediumAquamarine", 0xAACD66u},
    {"MediumBlue", 0xCD0000u},
    {"MediumOrchid", 0xD355BAu},
    {"MediumPurple", 0xDB7093u},
    {"MediumSeaGreen", 0x71B33Cu},
    {"MediumSlateBlue", 0xEE687Bu},
    {"MediumSpringGreen", 0x9AFA00u},
    {"MediumTurquoise", 0xCCD148u},
    {"MediumVioletRed", 0x8515C7u},
    {"MidnightBlue", 0x701919u},
    {"MintCream", 0xFAFFF5u},
    {"MistyRose", 0xE1E4FFu},
    {"Moccasin", 0xB5E4FFu},
    {"NavajoWhite", 0xADDEFFu},
    {"Navy", 0x800000u},
    {"OldLace", 0xE6F5FDu},
    {"Olive", 0x008080u},
    {"OliveDrab", 0x238E6Bu},
    {"Orange", 0x00A5FFu},
    {"OrangeRed", 0x0045FFu},
    {"Orchid", 0xD670DAu},
    {"PaleGoldenRod", 0xAAE8EEu},
    {"PaleGreen", 0x98FB98u},
    {"PaleTurquoise", 0xEEEEAFu},
    {"PaleVioletRed", 0x9370DBu},
    {"PapayaWhip", 0xD5EFFFu},
    {"PeachPuff", 0xB9DAFFu},
    {"Peru", 0x3F85CDu},
    {"Pink", 0xCBC0FFu},
    {"Plum", 0xDDA0DDu},
    {"PowderBlue", 0xE6E0B0u},
    {"Purple", 0x800080u},
    {"Red", 0x0000FFu},
    {"RosyBrown", 0x8F8FBCu},
    {"RoyalBlue", 0xE16941u},
    {"SaddleBrown", 0x13458Bu},
    {"Salmon", 0x7280FAu},
    {"SandyBrown", 0x60A4F4u},
    {"SeaGreen", 0x578B2Eu},
    {"SeaShell", 0xEEF5FFu},
    {"Sienna", 0x2D52A0u},
    {"Silver", 0xC0C0C0u},
    {"SkyBlue", 0xEBCE87u},
    {"SlateBlue", 0xCD5A6Au},
    {"SlateGray", 0x908070u},
    {"Snow", 0xFAFAFFu},
    {"SpringGreen", 0x7FFF00u},
    {"SteelBlue", 0xB48246u},
    {"Tan", 0x8CB4D2u},
    {"Teal", 0x808000u},
    {"Thistle", 0xD8BFD8u},
    {"Tomato", 0x4763FFu},
    {"Turquoise", 0xD0E040u},
    {"Violet", 0xEE82EEu},
    {"Wheat", 0xB3DEF5u},
    {"White", 0xFFFFFFu},
    {"WhiteSmoke", 0xF5F5F5u},
    {"Yellow", 0x00FFFFu},
    {"YellowGreen", 0x32CD8Bu},
    {"ActiveBorder", kSystemBit | 10u},
    {"ActiveCaption", kSystemBit | 2u},
    {"ActiveCaptionText", kSystemBit | 9u},
    {"AppWorkspace", kSystemBit | 12u},
    {"Background", kSystemBit | 1u},
    {"BtnFace", kSystemBit | 15u},
    {"BtnHighlight", kSystemBit | 20u},
    {"BtnHilight", kSystemBit | 20u},
    {"BtnShadow", kSystemBit | 16u},
    {"BtnText", kSystemBit | 18u},
    {"CaptionText", kSystemBit | 9u},
    {"Control", kSystemBit | 15u},
    {"ControlDark", kSystemBit | 16u},
    {"ControlDarkDark", kSystemBit | 21u},
    {"ControlLight", kSystemBit | 20u},
    {"ControlLightLight", kSystemBit | 20u},
    {"ControlText", kSystemBit | 18u},
    {"Desktop", kSystemBit | 1u},
    {"GradientActiveCaption", kSystemBit | 27u},
    {"GradientInactiveCaption", kSystemBit | 28u},
    {"GrayText", kSystemBit | 17u},
    {"Highlight", kSystemBit | 13u},
    {"HighlightText", kSystemBit | 14u},
    {"HotLight", kSystemBit | 26u},
    {"HotTrack", kSystemBit | 26u},
    {"InactiveBorder", kSystemBit | 11u},
    {"InactiveCaption", kSystemBit | 3u},
    {"InactiveCaptionText", kSystemBit | 19u},
    {"Info", kSystemBit | 24u},
    {"InfoBk", kSystemBit | 24u},
    {"InfoText", kSystemBit | 23u},
    {"Menu", kSystemBit | 4u},
    {"MenuBar", kSystemBit | 30u},
    {"MenuHilight", kSystemBit | 29u},
    {"MenuText", kSystemBit | 7u},
    {"ScrollBar", kSystemBit | 0u},
    {"Window", kSystemBit | 5u},
    {"WindowFrame", kSystemBit | 6u},
    {"WindowText", kSystemBit | 8u},
};
// Pins the row count, so adding or removing a row without changing this number stops the build.
// The search stops at the first match, so a name listed twice would only ever return its first
// value.
static_assert(std::size(kNamedColors) == 179);

// Packs the channels with red lowest, so rgb(255, 128, 0) gives 0x0080FF. Each argument is masked
// to its low byte, so 256 becomes 0 and -1 becomes 255 instead of spilling into the next channel.
std::uint32_t rgb(int r, int g, int b)
{
    return std::uint32_t(r & 0xFF) | (std::uint32_t(g & 0xFF) << 8) | (std::uint32_t(b & 0xFF) << 16);
}

// Reads a leading decimal integer as atoi does: reading stops at the first non-digit and text with
// no digits gives 0, so "12,34" yields 12.
int atoiOf(const QString& text)
{
    return std::atoi(text.toLatin1().constData());
}

}  // namespace

CColorSpec::CColorSpec(const QString& text) : m_value(Parse(text)) {}

std::uint32_t CColorSpec::Parse(const QString& text)
{
    // A null string gives 0. An empty non-null string falls through to the name search, matches
    // nothing and also gives 0.
    if (text.isNull())
        return 0;
    // The comma form is tested first, so text holding both a comma and '#' is read as channels.
    // Example "10,20,30": r is atoi of the whole text, 10; afterFirst is "20,30", so g is 20; its
    // comma is at 2, so b is 30; the result is 0x1E140A. With a single comma, b is 0.
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0) {
        const int r = atoiOf(text);
        const QString afterFirst = text.mid(comma + 1);
        const int g = atoiOf(afterFirst);
        const qsizetype second = afterFirst.indexOf(u',');
        const int b = second >= 0 ? atoiOf(afterFirst.mid(second + 1)) : 0;
        return rgb(r, g, b);
    }
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) {
        // The length check covers the whole text, so the three two-digit groups fit only when '#'
        // comes first. Any other length yields 0.
        if (text.size() != 7)
            return 0;
        // Group k reads the two characters at offset 1 + 2k past '#' as hex. For "#FF8000" this
        // gives 255, 128 and 0, stored as 0x0080FF. A non-hex character ends strtoul early, which
        // can make a group 0.
        auto group = [&](int k) {
            const QByteArray digits = text.mid(hash + 1 + 2 * k, 2).toLatin1();
            return int(std::strtoul(digits.constData(), nullptr, 16));
        };
        return rgb(group(0), group(1), group(2));
    }
    // Linear search in table order: the first row whose name equals the text regardless of case
    // wins, and an unknown name gives 0.
    for (const NamedColor& row : kNamedColors)
        if (text.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return row.value;
    return 0;
}

// Packs only the three colour channels. Alpha is dropped and the result never has kSystemBit set.
std::uint32_t CColorSpec::FromColor(const QColor& color)
{
    return rgb(color.red(), color.green(), color.blue());
}

QColor CColorSpec::GetColor() const
{
    // A system colour is looked up on every call, so it follows the current desktop palette. Its
    // number is the value with kSystemBit cleared.
    if (IsSystemColor())
        return GetSysColor(int(m_value & ~kSystemBit));
    // Unpacks the low three bytes in the same order rgb packs them; the top byte plays no part for
    // a plain colour.
    return QColor(int(m_value & 0xFF), int((m_value >> 8) & 0xFF), int((m_value >> 16) & 0xFF));
}
