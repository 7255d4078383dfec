// Placeholders for kinetic-core operations whose own components are still to come:
// the virtual machine (which frees compiled code) and the binary records. Each
// component replaces its placeholders here with the real operations.
#include "kineticbase.h"

#include "zplatform.h"

// Nothing can compile code yet, so a model never holds any.
void kineticCodeFree(KineticVMCodeD*& code) {
    zassert(!code);
}
void kineticCodeFree(KineticVMCodeH*& code) {
    zassert(!code);
}
void kineticCodeFree(KineticVMCodeOC*& code) {
    zassert(!code);
}
void kineticCodeFree(KineticVMCodeOD*& code) {
    zassert(!code);
}
void kineticCodeFree(KineticVMCodeOG*& code) {
    zassert(!code);
}

// The records are not written or read yet: report failure, never success.
int KineticSystem::loadBinary(FILE*) {
    return 0;
}
int KineticSystem::saveBinary(FILE*) {
    return 0;
}
int KineticExperiment::loadBinary(FILE*, int) {
    return 0;
}
int KineticExperiment::saveBinary(FILE*) {
    return 0;
}
