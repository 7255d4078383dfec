// cpui_datarepo.h: the commands behind the data repository's buttons (detach, sigma of
// analytic fits, the spectral self-model, delete, autoscale, edit for re-import, export),
// and the experiment editor's reagent-endpoint panel and file.
//
// Files:
//   cpui_datarepo.cpp            - registration, detach, autoscale, row helpers, labels
//   cpui_datarepo_delete.cpp     - related traces of a row, delete with reference counts
//   cpui_datarepo_sigma.cpp      - sigmas of analytic fits stored on repository traces
//   cpui_datarepo_selfmodel.cpp  - start and completion of the spectral self-model
//   cpui_datarepo_export.cpp     - edit for re-import, export as text with a figure
//   cpui_datarepo_endpoints.cpp  - tool panels' show/hide, figure labels, reagent endpoints
//
// Everything here belongs to the main thread; changes to references that simulations
// read are made under kSystem's structure mutex.
#pragma once

#include <string>

#include "ztl.h"

class KineticExperiment;
class ProjectData;
class TraceCollection;
class ZHashTable;
class ZUI;
class ZUIList;
struct ListItem;

// ---------------------------------------------------------------------------
// Rows and collections (cpui_datarepo.cpp, cpui_datarepo_delete.cpp)
// ---------------------------------------------------------------------------

// Kinds of the traces related to a row.
enum RelatedTracesKind { RT_Plain = 0, RT_SVD = 1, RT_SpectraFit = 2 };

// The ids a delete of the row acts on; returns the kind (RelatedTracesKind).
int getTraceIdsForRepositoryListItem(ListItem* row, v2::ZTLVec<int>& ids);
// The spectral collection an SVD came from, then its "idU" and "idVt" collections. 1.
int svdRelatedTraces(TraceCollection* c, v2::ZTLVec<int>& ids);
// The spectra-fit collection, then every collection naming it in "spectraFitId". 2.
int spectraFitRelatedTraces(TraceCollection* c, v2::ZTLVec<int>& ids);
// The collection after c in the repository's order; null for the last or one not there.
TraceCollection* getNextTraceCollection(ProjectData& data, TraceCollection* c);
// Among the list's collection rows, the one after c; the first when c is last or absent;
// null without collection rows.
TraceCollection* getNextDisplayedTraceCollection(ZUIList* list, TraceCollection* c);
// 1 from a self-model request until its completion message was handled.
int selfModelPending();
// 1, after a box that says why, when the repository has no room for ids more traces and
// collections: the caller then adds nothing and changes nothing.
int repositoryRefusesIds(int ids);
// Relabels every experiment's observable checks ("S2", "S2_c", "S2_s", "S2_cs").
void updateObservablesUI();

// ---------------------------------------------------------------------------
// Reagent endpoints (cpui_datarepo_endpoints.cpp)
// ---------------------------------------------------------------------------

// The selected experiment's series with equilibrium members, or for an equilibrium
// titration its last member alone (isEquilibrium 1); count is the list's length. An
// empty list without a selected experiment.
void getReferenceExperimentsForEndpoints(v2::ZTLVec<KineticExperiment*>& list, int& count,
                                         int& isEquilibrium);
// The last simulated concentration of reagent r in e, read under its trace mutex; 0
// before the first simulation; a reagent named "pH" as -log10(value / 1e6).
double reagentEndpoint(KineticExperiment* e, int r);
// Writes the endpoints into the value cells of table (every second child).
void updateEndpoints(ZUI* table);
// Writes the endpoint file. 0 (with the save error box) when the file cannot be written.
int exportReagentEndpoints(const char* path);

// ---------------------------------------------------------------------------
// Message handlers (registered by cpui_datarepo.cpp and the experiment editor's table)
// ---------------------------------------------------------------------------

void handleKin_DetachRepo(ZHashTable* msg);
void handleKin_AssignSigma(ZHashTable* msg);
void handleKin_RepoSVDSelfModel(ZHashTable* msg);
void handleKin_SpectraSelfModelComplete(ZHashTable* msg);
void handleKin_DeleteRawData(ZHashTable* msg);
void handleKin_RepoAutoscale(ZHashTable* msg);
void handleKin_EditImportData(ZHashTable* msg);
void handleKin_ExportData(ZHashTable* msg);
void handleKin_ExportDataChooseFile(ZHashTable* msg);
void handleKin_ExportDataWithFilename(ZHashTable* msg);

void handleKin_ExportSimPanel(ZHashTable* msg);
void handleKin_exportSimEPSAxis1Label(ZHashTable* msg);
void handleKin_exportSimEPSAxis2Label(ZHashTable* msg);
void handleKin_EndpointPanel(ZHashTable* msg);
void handleKin_UpdateEndpoints(ZHashTable* msg);
void handleKin_ExportEndpoints(ZHashTable* msg);
void handleKin_ExportEndpointsAs(ZHashTable* msg);
