// ui_zuilist_data_collections.h: the repository collections that publish the results of a
// spectra fit or of the spectral self-model (component spectra, component concentrations,
// reconstructed spectra), and the store of results taken aside so that reverting a fit can
// bring its results back. Results are grouped by the fit's time stamp "spectraFitUTC".
//
// Threads: main thread only. Callers queue "type=Kin_UpdateProjectDataList" after changes.
#pragma once

#include "ztl.h"

class KineticTrace;
class ProjectData;
class TraceCollection;

// Result collections taken out of the repository; not part of the project file. Ids are
// kept when collections move between it and the repository.
extern ProjectData spectraFitResultsSaved;

// 1 for a collection of spectra-fit results: its "source" begins with "Postulated",
// "Reconstructed", "SpectraFit" or "SVDModel".
int isSpectraFitResultCollection(TraceCollection* c);

// Adds the non-null traces and a collection listing them to the repository, stamped as the
// component spectra (against wavelength) of the results collection spectraFitId.
TraceCollection* addComponentSpectraToRepo(v2::ZTLVec<KineticTrace*>& traces, const char* optime,
                                           const char* source, int spectraFitId);
// The same for component concentrations (against time).
TraceCollection* addComponentConcsToRepo(v2::ZTLVec<KineticTrace*>& traces, const char* optime,
                                         const char* source, int spectraFitId);
// A 3-D collection of one reconstructed-spectra trace; the trace's id is the collection's + 1.
TraceCollection* addReconstructedSpectraToRepo(KineticTrace* trace, const char* optime, const char* source,
                                               int spectraFitId);

// Takes every result collection whose "selfModel" equals selfModel out of the repository
// (their plot panels go too): with save into spectraFitResultsSaved under the results' stamp,
// which it returns (0 when none carries one); without save they are deleted and 0 returned.
unsigned removeSpectraFitResultsFromRepo(int selfModel, int save);
// Brings back the saved global-fit results stamped utc in place of the current ones. Nothing
// changes when the current results carry that stamp or nothing was saved under it.
void revertSpectraFitResultsToRepo(unsigned utc);
// The stamp of the current global-fit results, 0 when there are none.
unsigned getSpectraFitUTCFromRepo();
// The display style of the first reconstructed-spectra collection of the kind; 0 (outputs
// untouched) when there is none.
int spectraFitResultsDisplayStyles(int selfModel, int* displayResidual, int* viewmode, int* logZ);
