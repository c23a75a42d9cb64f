/*
 * Answers system-colour queries from the application's current palette, so code that asks for
 * classic system colours gets the skin's colours instead. A fixed table maps each supported index
 * to a colour group and role, and the palette is read on every call, so the answer follows
 * whatever palette was set last.
 */
#include "ui/SysColors.h"

#include <QGuiApplication>
#include <QPalette>

QColor GetSysColor(int index)
{
    struct Row {
        int index;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    // Inactive captions, their text and inactive borders use the Inactive group, and grey text
    // uses the Disabled group of Text; several indices share a role, for example the active
    // caption, its gradient, the highlight and the menu highlight all return Highlight.
    static const Row kTable[] = {
        {COLOR_SCROLLBAR, QPalette::Active, QPalette::Mid},
        {COLOR_BACKGROUND, QPalette::Active, QPalette::Dark},
        {COLOR_ACTIVECAPTION, QPalette::Active, QPalette::Highlight},
        {COLOR_INACTIVECAPTION, QPalette::Inactive, QPalette::Mid},
        {COLOR_MENU, QPalette::Active, QPalette::Window},
        {COLOR_WINDOW, QPalette::Active, QPalette::Base},
        {COLOR_WINDOWFRAME, QPalette::Active, QPalette::Shadow},
        {COLOR_MENUTEXT, QPalette::Active, QPalette::WindowText},
        {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
        {COLOR_CAPTIONTEXT, QPalette::Active, QPalette::HighlightedText},
        {COLOR_ACTIVEBORDER, QPalette::Active, QPalette::Button},
        {COLOR_INACTIVEBORDER, QPalette::Inactive, QPalette::Button},
        {COLOR_APPWORKSPACE, QPalette::Active, QPalette::Mid},
        {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
        {COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
        {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
        {COLOR_BTNSHADOW, QPalette::Active, QPalette::Dark},
        {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
        {COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
        {COLOR_INACTIVECAPTIONTEXT, QPalette::Inactive, QPalette::WindowText},
        {COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
        {COLOR_3DDKSHADOW, QPalette::Active, QPalette::Shadow},
        {COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
        {COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
        {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
        {COLOR_HOTLIGHT, QPalette::Active, QPalette::Link},
        {COLOR_GRADIENTACTIVECAPTION, QPalette::Active, QPalette::Highlight},
        {COLOR_GRADIENTINACTIVECAPTION, QPalette::Inactive, QPalette::Midlight},
        {COLOR_MENUHILIGHT, QPalette::Active, QPalette::Highlight},
        {COLOR_MENUBAR, QPalette::Active, QPalette::Window},
    };
    const QPalette palette = QGuiApplication::palette();
    // Linear search; any index missing from the table, including a negative or out-of-range one,
    // returns black instead of failing.
    for (const Row& row : kTable)
        if (row.index == index)
            return palette.color(row.group, row.role);
    return QColor(Qt::black);
}
