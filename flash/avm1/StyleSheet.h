#pragma once

#include "flash/avm1/Machine.h"
#include "flash/player/EditText.h"

#include <memory>
#include <utility>
#include <vector>

namespace flash::avm1 {

// One CSS rule's declarations, names in script form ("fontFamily"), values as written.
using CssProperties = std::vector<std::pair<QString, QString>>;
// Rules by selector (names keep their case), in the order first defined.
using CssRules = std::vector<std::pair<QString, CssProperties>>;

// Merges the rules of `css` into `rules`; false (and `rules` untouched) on malformed CSS.
bool ParseCss(const QString& css, CssRules& rules);
// What a rule does to text (TextField.StyleSheet.transform).
player::TextStyle StyleFromProperties(const CssProperties& props);
// The styles of a StyleSheet object as fields use them; null for anything else.
std::shared_ptr<const player::TextStyles> StylesOfSheet(const Value& sheet);

Value TextFormatToObject(Machine& m, const player::TextFormat& f);
void InstallStyleSheet(Machine& m);  // after TextField

}  // namespace flash::avm1
