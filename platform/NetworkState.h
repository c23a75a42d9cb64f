#pragma once

#include <functional>

namespace platform {

// The desktop's answer to "is there an Internet connection": 1 when it reports one, or when it
// cannot tell; 0 when it reports none (or only a local network). Call on the user-interface thread.
int InternetGetConnectedState();

// Replaces the query, so that tests decide what the desktop reports; an empty function restores
// the real one.
void SetConnectedStateQuery(std::function<int()> query);

}  // namespace platform
