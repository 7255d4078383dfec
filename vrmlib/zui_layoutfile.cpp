// zui_layoutfile.cpp: the entry point through which messages run layout files.
// Until the interpreter exists a file is reported in the trace log and skipped.
#include "ztrace.h"
#include "zui.h"

int ZUI::zuiExecuteFile(const char* path, ZHashTable*) {
    trace("zuiExecuteFile: layout files cannot be executed yet; '%s' skipped\n", path ? path : "");
    return 0;
}
