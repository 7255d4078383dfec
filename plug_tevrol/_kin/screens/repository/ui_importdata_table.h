// ui_importdata_table.h: the mapper table of the import dialog, built from a survey.
#pragma once

#include "ui_importdata.h"

// Rebuilds the children of "importDynamicTablePanel2": the average-sigma row, the column
// names and a preview of the first and last data lines (texts "val_row%d_col%d").
void createImportMapperTable(const ImportSurvey& survey, const DataLines& lines);
