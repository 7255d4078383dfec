// scratch_folder.h: a fresh temporary folder for death tests, whose child
// process writes "assert.txt" into its working folder; removed afterwards.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// A folder made in /tmp on construction and removed with its "assert.txt" on destruction.
struct ScratchFolder {
    std::string path;

    ScratchFolder() {
        char tmpl[] = "/tmp/kin_test_XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~ScratchFolder() {
        if (path.empty()) return;
        unlink((path + "/assert.txt").c_str());
        rmdir(path.c_str());
    }
    // Called first inside the death test statement, so only the child moves.
    void enter() const {
        if (path.empty() || chdir(path.c_str()) != 0) _exit(99);
    }
};
