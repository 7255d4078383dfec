/*
 * Turns arguments into table entries: the text form cuts its string into an argument array on the
 * stack and hands that to the array form, which does the storing.
 */
#include "zcmdparse.h"

#include "zhashtable.h"
#include "zplatform.h"

#include <cstdio>
#include <cstring>
#include <string>

void zCmdParseCommandLine(int argc, char** argv, ZHashTable* table) {
    zassert(argc >= 0 && table && (argc == 0 || argv));
    int nonOption = 0;
    for (int i = 0; i < argc; i++) {
        char* arg = argv[i];
        if (!arg) continue;
        if (arg[0] != '-') {
            char key[32];
            snprintf(key, sizeof key, "nonOptionArg%d", nonOption++);
            table->putS(key, arg);
            continue;
        }
        const char* value = "*novalue*";
        // Only the first "=" splits, so "-a=b=c" stores "b=c" under "-a".
        char* eq = strchr(arg, '=');
        if (eq) {
            *eq = 0;
            value = eq + 1;
        }
        table->putS(arg, value);
        // arg now ends at the cut, so "-x=5" at position 2 stores 2 under "-x-index".
        table->putI((std::string(arg) + "-index").c_str(), i);
    }
}

int zCmdParseCommandLine(char* text, ZHashTable* table) {
    zassert(text && table);
    const int kMaxArgs = 511;
    // Counting comes before any cutting, so a refusal leaves the text unchanged as well.
    int count = 0;
    for (const char* p = text; *p;) {
        while (*p == ' ') p++;
        if (!*p) break;
        count++;
        while (*p && *p != ' ') p++;
    }
    // A command text is user input: too many arguments is a refusal, not an assertion.
    if (count > kMaxArgs) return 0;
    char* argv[kMaxArgs + 1];
    int argc = 0;
    for (char* p = text; *p;) {
        while (*p == ' ') p++;
        if (!*p) break;
        argv[argc++] = p;
        while (*p && *p != ' ') p++;
        if (*p) *p++ = 0;
    }
    argv[argc] = nullptr;
    zCmdParseCommandLine(argc, argv, table);
    return 1;
}
