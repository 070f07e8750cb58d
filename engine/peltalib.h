// The engine's glue unit: run once at program start, before the main window
// exists, it hands the class-object getter to the client-dataset support unit.
#pragma once

namespace PeltaLib {
// Registers DllGetClassObject with DSIntf; safe to call more than once.
void Initialize();
}  // namespace PeltaLib
