// kineticbase_param.h: the record of one kinetic parameter and the parameter-type vocabulary.
//
// Every number of the kinetic model that can be shown, edited, linked or fitted
// (rate constants, observable constants, initial concentrations, mixing-step
// conditions, rate-dependence coefficients) is one KineticParameterInfo.
//
// Threads: Records carry no lock: the parameter table is rebuilt on the main thread and read by
// simulations under the system's structure mutex. suffixedFriendlyName's buffer
// belongs to the calling thread.
#pragma once

class KineticSystem;

// One parameter of the kinetic model; a record always holds exactly one type bit.
struct KineticParameterInfo {
    // Single-bit parameter types, so that callers can select several kinds with one mask.
    enum {
        PI_REACTION_RATE = 1,
        PI_OBS_CONST = 2,
        PI_INIT_COND = 4,
        PI_VOLTAGE = 8,
        PI_VOLTAGE_COEF = 16,
        PI_TEMPERATURE = 32,
        PI_TEMPERATURE_COEF = 64,
        PI_PRESSURE = 128,
        PI_PRESSURE_COEF = 256,
        PI_SOLVENTCONC = 512,
        PI_SOLVENTCONC_COEF = 1024,
        PI_ALL = 0xffff,
    };

    int type;        // exactly one PI_ flag
    int experiment;  // experiment index, -1 for system-wide parameters
    int reagent;     // reagent index of an initial concentration, else -1
    int mixstep;     // mixing-step index of a per-step parameter, else 0
    int reaction;    // reaction index of a rate or dependence coefficient, else -1
    int obsConst;    // ordinal among the observable constants, else -1
    int qIndex;      // position in the fit vector Q, -1 where none
    int pIndex;      // position in the per-experiment vector P, -1 where none
    int fitFlag;     // 1 when the parameter is to be fitted
    double value;    // current value
    char name[64];   // display name
    int group;       // link group: 0 none, 1 rates consuming "pH", 2+ linked parameters

    // A record of the type that belongs to nothing yet: no experiment, reagent, reaction,
    // constant ordinal or position (-1), mixing step 0, value 0, not fitted, no link
    // group, an empty name. Every record of the parameter table starts as one.
    static KineticParameterInfo blank(int type);
    // The static name of a single type or of PI_ALL; "Combined or Invalid paramType" otherwise.
    static const char* paramTypeName(int type);

    // Display name of an initial concentration with its experiment, series place and
    // mixing step ("A-e2.1m2"); the plain name for other types. The buffer belongs to
    // the calling thread and is overwritten by its next call.
    char* suffixedFriendlyName(int masterOrdinal, int seriesOrdinal, int mixstepCount);
    // Writes the record to the trace log.
    void dump(KineticSystem* system);
};

// The 16 bytes kept per key in a store of saved parameter values.
struct SavedKineticParameterInfo {
    double value;
    int group;
    int fitFlag;

    void byteSwap();
};
