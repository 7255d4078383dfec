// kin_util.h: small helpers of the plug-in: elapsed-time text, the observable
// constants that may go negative, attribute texts.
#pragma once

#include <string>

#include "zhashtable.h"
#include "ztl.h"

// 1 when an observable constant may take negative values: the series offsets
// ("offset_...") and the SVD amplitude weights ("svd_...").
int allowNegativeObservableConstant(const char* name);
// Elapsed time as "1h2m5s", "2m5s" or "5s", rounded to whole seconds. The buffer
// belongs to the calling thread and is overwritten by its next call.
const char* secondsToHMSString(double seconds);
// A copy of a text attribute (dflt when absent), read under the table's lock because
// attribute tables are shared with worker threads.
std::string attributeText(ZHashTable& table, const char* key, const char* dflt);

class ZUI;
// Links number fields into a ring for the Tab key: each field's text editor names
// the next field in "tabToZUI" and the previous one in "tabToZUIBack"; the ends
// wrap round, so Tab from the last field reaches the first.
void setupZUIVarTabbing(v2::ZTLVec<ZUI*>& fields);
