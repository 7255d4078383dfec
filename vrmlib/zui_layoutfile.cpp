// zui_layoutfile.cpp: the entry point through which messages run layout files.
// The interpreter comes later; until then a file is reported and skipped.
#include "ztrace.h"
#include "zui.h"

int ZUI::zuiExecuteFile(const char* path, ZHashTable*) {
    trace("ERROR: failed to read .zui file '%s'\n", path ? path : "");
    return 0;
}
