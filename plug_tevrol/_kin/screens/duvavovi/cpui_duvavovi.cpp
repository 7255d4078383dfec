// cpui_duvavovi.cpp: the registrations of every DuvAvovi screen message.
#include "cpui_duvavovi.h"

#include "zmsg.h"

// ---------------------------------------------------------------------------
// Registrations
// ---------------------------------------------------------------------------

void handleKin_viewDuvAvovi(ZHashTable* msg);
// These handlers are declared at global scope, outside the unnamed namespace below, so that the
// table refers to functions defined in other source files. Moved inside it, they would get
// internal linkage and no longer match those definitions. A definition with a different parameter
// list would be another overload, leaving the table's reference unresolved at link time.
void handleKin_duvavoviCleared(ZHashTable* msg);
void handleKin_duvavoviViewMode(ZHashTable* msg);
void handleKin_viewNextDuvAvovi(ZHashTable* msg);
void handleKin_viewPrevDuvAvovi(ZHashTable* msg);
void handleKin_reset3DView(ZHashTable* msg);
void handleKin_DuvAvoviSolid(ZHashTable* msg);
void handleKin_DuvAvoviGrayscale(ZHashTable* msg);
void handleKin_DuvAvoviCompact(ZHashTable* msg);
void handleKin_DuvAvoviInsertBoundaryFeatures(ZHashTable* msg);
void handleKin_DuvAvoviNonlinearChi2Map(ZHashTable* msg);
void handleKin_findCyclesInReactions(ZHashTable* msg);
void handleKin_findCyclesInReactionsCancel(ZHashTable* msg);

namespace {

// Pairs a message type with the function registered for it.
struct DuvAvoviMessage {
    // Points to a string literal in every row, so the text stays valid for the whole run.
    const char* type;
    ZMsgHandler handler;
};

// A new message needs only a row here, since the array takes its size from its rows and the loop
// below visits each one. Several types may share a handler: Kin_SSEThreshold, Kin_Gridsteps and
// Kin_DuvAvoviParamMult all lead to handleKin_duvavoviEditorChanged.
const DuvAvoviMessage kDuvAvoviMessages[] = {
    {"Kin_computeDuvAvoviBegin", handleKin_computeDuvAvoviBegin},
    {"Kin_duvavoviRunCheck", handleKin_duvavoviRunCheck},
    {"Kin_duvavoviSetParamBounds", handleKin_duvavoviSetParamBounds},
    {"Kin_duvavoviRangeEdit", handleKin_duvavoviRangeEdit},
    {"Kin_deleteDuvAvovi", handleKin_deleteDuvAvovi},
    {"Kin_SSEThreshold", handleKin_duvavoviEditorChanged},
    {"Kin_Gridsteps", handleKin_duvavoviEditorChanged},
    {"Kin_DuvAvoviParamMult", handleKin_duvavoviEditorChanged},
    {"Kin_duvavoviNonRateParams", handleKin_duvavoviNonRateParams},
    {"Kin_duvavoviUserBounds", handleKin_duvavoviUserBounds},
    {"Kin_DuvAvoviNoParams", handleKin_DuvAvoviNoParams},
    {"Kin_duvavoviInitialized", handleKin_duvavoviInitialized},
    {"Kin_duvavoviBoundaryComplete", handleKin_duvavoviBoundaryComplete},
    {"Kin_duvavoviBoundariesComplete", handleKin_duvavoviBoundariesComplete},
    {"Kin_duvavoviGridSampleComplete", handleKin_duvavoviGridSampleComplete},
    {"Kin_duvavoviGridComplete", handleKin_duvavoviGridComplete},
    {"Kin_duvavoviComplete", handleKin_duvavoviComplete},
    {"Kin_viewDuvAvovi", handleKin_viewDuvAvovi},
    {"Kin_duvavoviCleared", handleKin_duvavoviCleared},
    {"Kin_duvavoviViewMode", handleKin_duvavoviViewMode},
    {"Kin_viewNextDuvAvovi", handleKin_viewNextDuvAvovi},
    {"Kin_viewPrevDuvAvovi", handleKin_viewPrevDuvAvovi},
    {"Kin_reset3DView", handleKin_reset3DView},
    {"Kin_DuvAvoviSolid", handleKin_DuvAvoviSolid},
    {"Kin_DuvAvoviGrayscale", handleKin_DuvAvoviGrayscale},
    {"Kin_DuvAvoviCompact", handleKin_DuvAvoviCompact},
    {"Kin_DuvAvoviInsertBoundaryFeatures", handleKin_DuvAvoviInsertBoundaryFeatures},
    {"Kin_DuvAvoviNonlinearChi2Map", handleKin_DuvAvoviNonlinearChi2Map},
    {"Kin_findCyclesInReactions", handleKin_findCyclesInReactions},
    {"Kin_findCyclesInReactionsCancel", handleKin_findCyclesInReactionsCancel},
    {"Kin_UpdateDuvAvoviBoundaryTable", handleKin_UpdateDuvAvoviBoundaryTable},
    {"Kin_UpdateColorBoundaries", handleKin_UpdateColorBoundaries},
    {"Kin_PlotDuvavoviBoundingFits", handleKin_PlotDuvavoviBoundingFits},
    {"Kin_UpdateDuvAvoviBoundaries", handleKin_UpdateDuvAvoviBoundaries},
    {"Kin_exportDuvAvoviAs", handleKin_exportDuvAvoviAs},
    {"Kin_exportDuvAvovi", handleKin_exportDuvAvovi},
};

// The single object of this type does its work while namespace-scope objects are being
// initialized. It must stay below the table, because objects within one source file are
// initialized in the order they are defined.
struct DuvAvoviMessagesRegister {
    DuvAvoviMessagesRegister() {
        // Makes an unnamed ZMsgRegister that is destroyed at the end of the statement, so
        // registration rests on its constructor alone. Rows are registered from top to bottom.
        for (const DuvAvoviMessage& m : kDuvAvoviMessages) ZMsgRegister(m.type, m.handler);
    }
} duvAvoviMessagesRegister;

}  // namespace
