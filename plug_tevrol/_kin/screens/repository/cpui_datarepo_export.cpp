// cpui_datarepo_export.cpp: a repository collection written as delimited text, either to
// be edited and imported again (the import dialog opens on it) or exported with a figure
// drawn by the plotting scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datarepo.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_options.h"
#include "kin_python.h"
#include "kin_util.h"
#include "ui_export.h"
#include "ui_zuilist_data.h"
#include "zfilespec.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// Writes the selected collection as text, then opens the import dialog on it or has a figure drawn
// from it. handleKin_ExportData merely picks a dialog: a plain file chooser without Python,
// otherwise one that suits the collection's dimensions and view mode. Those routes end in
// handleKin_ExportDataWithFilename, which looks up the selection again. It writes the text before
// the figure, because the plotting calls are given that file's path rather than the traces.
int isThreeDimensional(TraceCollection* c) { return c->properties.getI("dimensions", 0) == 3; }

// path with its extension replaced by ext (which includes its dot).
std::string withExtension(const char* path, const char* ext) {
    ZFileSpec pathParts(path, 1);
    // "/a/run.eps" with ".txt" gives "/a/run.txt"; drive and folder are kept.
    return std::string(pathParts.getDrive()) + pathParts.getDir(-1) + pathParts.getFile(0) + ext;
}

int plotViewMode(TraceCollection* c) {
    ZUI* plot = getZUIPlotForCollection(c);
    // A collection without a plot on screen counts as view mode 0, so its export takes the general
    // 3D route.
    return plot ? plot->getI("viewmode", 0) : 0;
}

// The first collection that lists the trace id.
TraceCollection* collectionHoldingTrace(int id) {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        for (size_t k = 0; k < c->ids.size(); k++)
            if (c->ids[k] == id) return c;
    }
    // An id that no collection lists, such as the -1 used for a missing property, ends here.
    return nullptr;
}

void exportFigure3D(TraceCollection* c, const std::string& data, const std::string& eps, const char* plotCfg) {
    // The lower limit is the stored exponent, -3 by default, on a logarithmic Z axis; otherwise
    // -99 is passed.
    double lower = c->properties.getI("logZ", 0) ? c->properties.getD("minLogscaleExponentZ", -3) : -99;
    int viewMode = plotViewMode(c);
    std::string reference = "none";
    // Only a reconstructed collection shown in view mode 2 is compared with the spectra it was
    // fitted to.
    if (viewMode == 2 && c->properties.getI("reconstructed", 0)) {
        TraceCollection* observed = collectionHoldingTrace(c->properties.getI("observedSpectraId", -1));
        std::string refPath = withExtension(data.c_str(), ".ref.txt");
        // The observed spectra go beside the data, "run.txt" getting "run.ref.txt". If they are
        // not found or cannot be written, reference stays "none" and the figure is still drawn.
        if (observed && projectData.exportCollectionAsText(observed->properties.getI("id", -1), refPath.c_str(), 0))
            reference = refPath;
    }
    plotData3D(data.c_str(), reference.c_str(), eps.c_str(), "xx", "yy", "zz", viewMode, lower, plotCfg ? plotCfg : "");
}

void exportFigure2D(TraceCollection* c, const std::string& data, const std::string& eps, const char* plotCfg) {
    double lower = c->properties.getI("logX", 0) ? c->properties.getD("minLogscaleExponentX", -3) : -99;
    // Spectra and collections marked "exportDataLines", such as the combined generation
    // collection, are drawn as lines, others as points.
    const char* lineStyle =
        c->properties.getI("vsWavelength", 0) || c->properties.getI("exportDataLines", 0) ? "-" : ".";
    int svd = c->properties.getI("spectralBasisSVD", 0) || c->properties.getI("spectralAmplitudesSVD", 0);
    if (svd && c->ids.size() > 0 && plotCfg && *plotCfg) {
        // Opened for appending, so the settings already in the file survive. The line must be
        // there before plotData gets the path; if the file cannot be opened, the figure is drawn
        // without it.
        if (FILE* f = fopen(plotCfg, "at")) {
            // A collection of four traces adds "color_offset 0,4".
            fprintf(f, "color_offset %d,%d\n", 0, (int)c->ids.size());
            fclose(f);
        }
    }
    plotData(data.c_str(), "none", eps.c_str(), "xx", "yy", 2, lower, lineStyle, plotCfg ? plotCfg : "");
}

}  // namespace

void handleKin_EditImportData(ZHashTable*) {
    TraceCollection* c = getSelectedTraceCollection();
    if (!c) return;
    std::string source = c->properties.getS("source", "Unknown");
    int spectral = isThreeDimensional(c) && c->properties.getI("vsWavelength", 0);
    std::string project = attributeText(kSystem.viewInfo, "filename", "");
    std::string file;
    // A project file named "run1" plus an extension leads to "run1_spectra.txt". A project without
    // a file name falls back to the temporary name below.
    if (spectral && !project.empty()) {
        ZFileSpec pathParts(project.c_str(), 1);
        file = getUserLocalFilespec((std::string(pathParts.getFile(0)) + "_spectra.txt").c_str(), 0);
    } else {
        // The name is fixed, so a later edit overwrites the text of an earlier one.
        file = getUserLocalFilespec("tmp_repoedit.txt", 0);
    }
    if (!projectData.exportCollectionAsText(c->properties.getI("id", -1), file.c_str(), 1)) {
        zuiMessageBox("Edit Import Data", saveErrorMsg);
        return;
    }
    // Spectral data stops here: the user is told where the file is and the import dialog is not
    // opened.
    if (spectral) {
        char text[1024];
        snprintf(text, sizeof text,
                 "The data you chose for editing is 3-dimensional spectral data.\n\nIt has been exported to the file "
                 "%s.\n\nYou can rename and edit this file as you wish, and reimport if necessary.",
                 file.c_str());
        zuiMessageBox("Edit Import Data", text);
        return;
    }
    // Both texts come from files and users: quoted, they stay one value each.
    std::string quotedFile = escapeQuotes(file.c_str(), 1);
    std::string quotedSource = escapeQuotes(source.c_str(), 1);
    zMsgQueue("type=Kin_BeginImportData2 filespec='%s' tmpPath=1 reimportSource='%s' importDataType=0 wavelength=%g",
              quotedFile.c_str(), quotedSource.c_str(), c->properties.getD("wavelength", 0));
}

void handleKin_ExportData(ZHashTable*) {
    TraceCollection* c = getSelectedTraceCollection();
    if (!c) return;
    // The order of the tests matters: a 3D collection in view mode 2 also passes the plain 3D
    // test, so the wavelength dialog has to be tried first.
    if (!pythonIsAvailable())
        zMsgQueue("type=Kin_ExportDataChooseFile fileSuf=-data");
    else if (isThreeDimensional(c) && plotViewMode(c) == 2)
        zMsgQueue("type=Kin_ExportDialog dlgName=exportWavelenDialog expType=exportWavelen "
                  "exportHandler=Kin_ExportDataWithFilename dlgTitle='Export vs Wavelen' pathKey=Kin_outputDataPath "
                  "fileSuf=-data");
    else if (isThreeDimensional(c))
        zMsgQueue("type=Kin_ExportDialog dlgName=exportData3Dialog expType=exportData3 "
                  "exportHandler=Kin_ExportDataWithFilename dlgTitle='Export 3D Data' pathKey=Kin_outputDataPath "
                  "fileSuf=-data");
    else
        zMsgQueue("type=Kin_ExportDialog dlgName=exportData2Dialog expType=exportData2 "
                  "exportHandler=Kin_ExportDataWithFilename dlgTitle='Export 2D Data' pathKey=Kin_outputDataPath "
                  "fileSuf=-data");
}

void handleKin_ExportDataChooseFile(ZHashTable* msg) {
    const char* ext = msg->getS("fileExt", "");
    ZFileSpec pathParts(composeExportFilename("Kin_outputDataPath", msg->getS("fileSuf", ""), ext), 1);
    std::string folder = std::string(pathParts.getDrive()) + pathParts.getDir(-1);
    std::string file = pathParts.getFile(1);
    // An empty extension becomes "txt" for the dialog only; composeExportFilename received it as
    // it came.
    GetSaveFileFromUser("Export Data", folder.c_str(), file.c_str(), *ext ? ext : "txt",
                        "type=Kin_ExportDataWithFilename", nullptr);
}

void handleKin_ExportDataWithFilename(ZHashTable* msg) {
    WrittenFilesReport written("Data exported", msg);
    std::string filespec = msg->getS("filespec", "");
    std::string plotCfg = msg->getS("plotcfg", "");
    TraceCollection* c = getSelectedTraceCollection();
    if (!c || filespec.empty()) return;
    // With a plot configuration the text is placed beside it. For plotcfg "/tmp/p.cfg" and
    // filespec "/out/a.eps" the data goes to "/tmp/p.txt" and the figure to "/out/a.eps".
    std::string data = withExtension(plotCfg.empty() ? filespec.c_str() : plotCfg.c_str(), ".txt");
    if (!projectData.exportCollectionAsText(c->properties.getI("id", -1), data.c_str(), 0)) {
        zuiMessageBox("Export Data", saveErrorMsg);
        // Leaving here also skips the figure and keeps the remembered path as it was.
        return;
    }
    // Without Python the text file is the whole export.
    if (pythonIsAvailable()) {
        std::string eps = withExtension(filespec.c_str(), ".eps");
        if (isThreeDimensional(c)) exportFigure3D(c, data, eps, plotCfg.c_str());
        else exportFigure2D(c, data, eps, plotCfg.c_str());
    }
    // Remembered once something was written there: only an existing path is kept.
    updateDefaultPaths(filespec.c_str(), "Kin_outputDataPath", "txt", 1);
}
