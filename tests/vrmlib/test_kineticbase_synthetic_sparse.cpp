// The synthetic-data tests of test_kineticbase_synthetic.cpp once more with the
// integrator's stage matrices factored sparsely whatever the model's size: data
// generated from a simulation must not depend on the factorisation.
#include <gtest/gtest.h>

#include "kineticbase_vm.h"

// Set before any test runs.
static const int forceSparse = (kineticSetLinearAlgebra(KIN_LINALG_SPARSE), 1);

#define KineticSynthetic KineticSyntheticSparse
#include "test_kineticbase_synthetic.cpp"
#undef KineticSynthetic
