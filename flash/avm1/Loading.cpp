#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

void InstallLoading(Machine&) {}

}  // namespace flash::avm1::Builtins
