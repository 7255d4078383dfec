// kin_thermocycle.h: ThermodynamicCycles, the detailed-balance constraints of a model.
//
// For now an empty constraint set; the cycles' own issue finds and holds them.
#pragma once

// The independent thermodynamic cycles of the current model.
class ThermodynamicCycles {
  public:
    ThermodynamicCycles() {}
};
