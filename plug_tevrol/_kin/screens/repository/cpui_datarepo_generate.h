// cpui_datarepo_generate.h: synthetic measured data made from the selected experiment's
// simulation (concentration traces or 3-D spectra) added to the data repository and
// tied to the experiment's observables; clearing an experiment's data references; the
// folder of component spectra used for generated spectra. The settings are the plain
// globals Kin_genData* (kin_tuning.h), edited by the experiment editor's fields.
//
// Everything here belongs to the main thread; edits of the model hold kSystem's
// structure mutex, since workers simulate it.
#pragma once

class KineticExperiment;
class TraceCollection;
class ZHashTable;

// The key that marks the one collection every "Kin_AddSimulationDataForExperiment" appends
// to; its id comes from the repository's counter like any other.
extern const char* const kCombinedGenerationKey;

// One synthetic trace per plotted observable of every member of the selected experiment's
// series, added to the repository and referenced by the member's data step, and a new
// collection "<name> (generated)" holding them. Null without a selected experiment, or
// (after a box) when the repository has no room for them and moreIds ids the caller adds.
TraceCollection* generateConcentrationData(int moreIds = 0);
// Spectra of the selected experiment's simulation from component spectra: the component
// collection, the spectra collection and its SVD. 0 when nothing could be made.
int generateSpectralData();
// Drops the data references of the plotted observables of master index's series (-1:
// every experiment) and its SVD observables; the repository keeps the traces.
void clearDataForExperiment(int index);
// The repository's combined-generation collection, created when create is set.
TraceCollection* combinedGenerationCollection(int create);

void handleKin_GenerateDataPanel(ZHashTable* msg);
void handleKin_genDataFixedStepsize(ZHashTable* msg);
void handleKin_GenerateData(ZHashTable* msg);
void handleKin_AddSimulationDataForExperiment(ZHashTable* msg);
void handleKin_ClearData(ZHashTable* msg);
void handleKin_SpectraFolder(ZHashTable* msg);
void handleKin_SetSpectraFolder(ZHashTable* msg);
void handleKin_ClearSpectra(ZHashTable* msg);
