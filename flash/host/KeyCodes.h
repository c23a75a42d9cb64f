#pragma once

namespace flash::host {

// The Flash key code (Key.getCode) of a Qt key, or 0 for keys Flash does not know.
int FlashKeyCode(int qtKey);

}  // namespace flash::host
