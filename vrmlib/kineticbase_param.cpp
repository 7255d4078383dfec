/*
 * Builds the neutral starting record of a parameter and maps a type value to its static name. Both
 * depend on the type alone, so neither needs a kinetic system.
 */
#include "kineticbase_param.h"

#include <cstring>

KineticParameterInfo KineticParameterInfo::blank(int type) {
    KineticParameterInfo p;
    // Zeroing first also covers the value, fit flag, link group and whole name buffer, which
    // leaves the fields below.
    memset(&p, 0, sizeof p);
    p.type = type;
    p.experiment = -1;
    p.reagent = -1;
    p.mixstep = 0;
    p.reaction = -1;
    p.obsConst = -1;
    p.qIndex = -1;
    p.pIndex = -1;
    return p;
}

const char* KineticParameterInfo::paramTypeName(int type) {
    switch (type) {
    case PI_REACTION_RATE: return "PI_REACTION_RATE";
    case PI_OBS_CONST: return "PI_OBS_CONST";
    case PI_INIT_COND: return "PI_INIT_COND";
    case PI_VOLTAGE: return "PI_VOLTAGE";
    case PI_VOLTAGE_COEF: return "PI_VOLTAGE_COEF";
    case PI_TEMPERATURE: return "PI_TEMPERATURE";
    case PI_TEMPERATURE_COEF: return "PI_TEMPERATURE_COEF";
    case PI_PRESSURE: return "PI_PRESSURE";
    case PI_PRESSURE_COEF: return "PI_PRESSURE_COEF";
    case PI_SOLVENTCONC: return "PI_SOLVENTCONC";
    case PI_SOLVENTCONC_COEF: return "PI_SOLVENTCONC_COEF";
    case PI_ALL: return "PI_ALL";
    default: return "Combined or Invalid paramType";
    }
}
