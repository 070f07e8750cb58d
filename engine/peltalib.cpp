#include "engine/peltalib.h"

#include "engine/core/messages.h"
#include "engine/getter.h"
#include "platform/dsintf.h"

namespace PeltaLib {
void Initialize() {
  RegisterMessageTable();
  DSIntf::RegisterGetter(&DllGetClassObject);
}

namespace {
// Unit initialisation: linked into the program, the unit registers itself.
struct UnitInitialization {
  UnitInitialization() { Initialize(); }
} gUnitInitialization;
}  // namespace
}  // namespace PeltaLib
