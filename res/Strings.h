#pragma once

#include <QString>

// The string table: user-visible texts by their resource number, translated through Qt's
// translator (context "Strings", the number as the disambiguation). Unknown numbers give "".
QString LoadString(unsigned id);
