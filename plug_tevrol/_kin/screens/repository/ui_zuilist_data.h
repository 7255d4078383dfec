// ui_zuilist_data.h: the data repository list "dataList": one row per collection of the
// repository, with the traces of the selected collection below it, the kind filters, the
// selection and what follows it (buttons, sigma options, plot highlight), and the
// assignment of a row's data to an experiment observable by drag and drop.
//
// Files:
//   ui_zuilist_data.cpp          - building the list and its rows, kinds, the selection
//   ui_zuilist_data_panels.cpp   - the buttons, the sigma options, the row descriptions
//   ui_zuilist_data_msgs.cpp     - the list's message handlers
//   ui_zuilist_data_icons.cpp    - the small plots of the rows and the row texts
//   ui_zuilist_data_assign.cpp   - data assignment to experiments, series resizing
//   ui_zuilist_data_drag.cpp     - drag preview and drop
//
// Rows travel in messages by their item id and the list's generation ("listItem" or
// "listitem", with "listGeneration"), never by address: every rebuild bumps the
// generation, so a click or drop queued before it names no row and is ignored.
//
// Everything here belongs to the main thread.
#pragma once

#include "ztl.h"

class KineticExperiment;
class KineticTrace;
class TraceCollection;
class ProjectData;
class ZHashTable;
class ZUI;
class ZUIList;
class ZUIPlot3d;
struct ListItem;

// Kinds of repository data, as the filters and plots know them.
enum DataType { DT_Data2d = 0, DT_Spectra3d = 1, DT_SpectraSVD = 2, DT_SpectraFits = 3 };
const int kDataTypeCount = 4;
// The project option of each kind's filter (1, shown, when unset).
extern const char* const dataRepositoryFilterNames[kDataTypeCount];

// The plots of the 3-D spectra collections, refilled by every build of the list.
extern v2::ZTLVec<ZUI*> plot3dList;

// ---------------------------------------------------------------------------
// The list (ui_zuilist_data.cpp)
// ---------------------------------------------------------------------------

// Builds "dataList" and the repository plot panels; scroll is the list's first "scrollY".
void viewDataCreate(int scroll);
// Empties "dataList" and destroys every "Kin_DataPlotPanel%d".
void viewDataRemove();
// Adds the rows of data to list (filtered, nested under their owners); returns the rows added.
int addProjectDataToList(ProjectData* data, ZUIList* list, int selectHighlighted);
// The row builder of "dataList".
ZUI* dataZuiCreate(ZUIList* list, ListItem* row, ZUI* rowPanel);

// The kind of a collection (DataType).
int getDataTypeForTraceCollection(TraceCollection* c);
// The filter option of the collection's kind, 1 when unset.
int showDataRepositoryType(TraceCollection* c);
// 1 when some collection of data is 3-D spectra or SVD.
int projectDataHasSpectraOrSpectraFit(ProjectData* data);
// Shows "repoFilterPanel" exactly when the repository holds spectra.
void updateListFilterUI();

// Makes c the selected collection ("highlight"), with its row selected in the list
// when selectInList is set; refreshes what follows the selection.
void setSelectedCollection(TraceCollection* c, int selectInList);
// kind: the selected row's tag (-1 none, 0 collection, 1 trace); row: the selected row
// (null none); collectionOut (when given): the selected collection or the trace row's parent.
void getRepoSelection(int& kind, ListItem*& row, TraceCollection** collectionOut);
// The collection of the selected row (a trace row's parent); null without list or selection.
TraceCollection* getSelectedTraceCollection();
// The row of "dataList" named by a message's key (an item id) and its "listGeneration";
// null, with a trace line, when the key is missing, malformed or names no current row.
ListItem* dataListRowFromMsg(ZHashTable* msg, const char* key);
// Sets an int flag that a row's check box may show ("plot"): an int flag is written in
// place, since the box holds its address; any other record is replaced by an int.
void dataListFlagSet(ZHashTable& table, const char* key, int value);
// The plot "Kin_DataPlot%d" of the collection, or null.
ZUI* getZUIPlotForCollection(TraceCollection* c);
// Animation callback of the 3-D plots: with "Kin_spectraSyncAnim" every other one follows.
void plot3dAnimCallback(ZUIPlot3d* plot, ZHashTable* msg);

// ---------------------------------------------------------------------------
// Buttons, sigma options, descriptions (ui_zuilist_data_panels.cpp)
// ---------------------------------------------------------------------------

void updateViewDataButtons();
void updateRepoSigmaDetailUI();
// Every collection's description text in the list, and its plot legend.
void updateDataRepositoryItemText();

// ---------------------------------------------------------------------------
// Row texts and small plots (ui_zuilist_data_icons.cpp)
// ---------------------------------------------------------------------------
// What the list needs of the repository plots and their icons.

// The collection's plot panel "Kin_DataPlotPanel%d", unattached.
ZUI* dataListPlotPanelCreate(TraceCollection* c);
// A 30 x 30 icon plot of every plotted trace of c (traceId -1) or of one trace.
ZUI* dataListIconPlotCreate(TraceCollection* c, int traceId);
// Forgets the icons of the last build; called before the list is rebuilt.
void dataListIconsClear();
// The icon a plot's "userid" names: its collection and trace (-1 for all traces); 0 when
// the id names no icon of the current build.
int dataListIconLookup(int userid, int& collectionId, int& traceId);

// ---------------------------------------------------------------------------
// Assigning data to experiments (ui_zuilist_data_assign.cpp)
// ---------------------------------------------------------------------------

// Ties the collection's traces in order to observable of the experiment's series members,
// resizing the series when the counts differ. 1 when the references were set.
int assignDataToExperimentObservableSeries(TraceCollection* c, KineticExperiment* e, int observable,
                                           double xOffset);
// Uses an SVD amplitude collection for the experiment's transformed observables.
int assignSVDDataToExperimentObservables(TraceCollection* c, KineticExperiment* e, double xOffset);
// Records the collection's traces as the known spectra of the plain observables.
void assignSpectralDataToExperimentObservables(TraceCollection* c, KineticExperiment* e);
void postAssignSpectra(KineticExperiment* e);
// Transformed observables, known spectra, rebuilt measured traces, simulations and the
// SVD amplitude coefficients, all under the model's structure mutex.
void updateSystemParameterizationForSVDAndSpectra(TraceCollection* c, KineticExperiment* e);
// Series type names of the concentration question: "reagent concentration", ...
const char* seriesTypeName(int seriesType);

// ---------------------------------------------------------------------------
// Message handlers (registered by type name)
// ---------------------------------------------------------------------------

// ui_zuilist_data_msgs.cpp
void handleKin_UpdateProjectDataList(ZHashTable* msg);
void handleKin_repoFilter(ZHashTable* msg);
void handleKin_updateDataRepoButtons(ZHashTable* msg);
void handleDataItemClick(ZHashTable* msg);
void handleKin_FitNormalizeTypeForTrace(ZHashTable* msg);
void handleKin_SVDVectorToggle(ZHashTable* msg);
void handleKin_SelectRawDataUsedByActiveExperiment(ZHashTable* msg);
void handleKin_ShowRawDataFitting(ZHashTable* msg);
// ui_zuilist_data_assign.cpp
void handleKin_AssignData(ZHashTable* msg);
void handleKin_AssignConcFromData(ZHashTable* msg);
// ui_zuilist_data_drag.cpp
void handleKin_RepoDataDragInitHandler(ZHashTable* msg);
void handleKin_RepoDataDragAcceptHandler(ZHashTable* msg);
void handleKin_RepoDataDragEndHandler(ZHashTable* msg);
void handleKin_ClearDataPreview(ZHashTable* msg);
