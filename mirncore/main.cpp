// main.cpp: the program's entry: start-up, the frame loop and shutdown, with any
// exception that escapes them ending the program through an assertion.
#include <exception>

#include "main.h"
#include "zplatform.h"

int main(int argc, char** argv) {
    try {
        mainStartup(argc, argv);
        mainRunLoop();
        return mainShutdown();
    } catch (...) {
        __assert_fail("0 && \"Error - Fatal unhandled exception.\"", "mirncore/main", __LINE__, __func__);
    }
}
