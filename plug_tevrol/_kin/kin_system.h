// kin_system.h: TevrolSystem, the plug-in's model class.
//
// For now the plain kinetic system; the project layer gives it its experiment class,
// its record and the repository references.
#pragma once

#include "kineticbase.h"

// The plug-in's model: a KineticSystem whose experiments are the plug-in's.
class TevrolSystem : public KineticSystem {
  public:
    TevrolSystem() {}
};
