// Placeholders for kinetic-core operations whose own components are still to come:
// the binary records. Each component replaces its placeholders here with the real
// operations.
#include "kineticbase.h"

#include "zplatform.h"

// The records are not written or read yet: report failure, never success.
int KineticSystem::loadBinary(FILE*) {
    return 0;
}
int KineticSystem::saveBinary(FILE*) {
    return 0;
}
