#pragma once

#include <QString>

// The string table: user-visible texts by their resource number, translated through Qt's
// translator (context "Strings"). Unknown numbers give "".
QString LoadString(unsigned id);
