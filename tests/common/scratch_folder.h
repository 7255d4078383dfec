// scratch_folder.h: a fresh temporary folder for the files a test writes.
// Death-test children move into it first so that their "assert.txt" lands there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A folder made in /tmp on construction and removed with its contents on destruction.
struct ScratchFolder {
    std::string path;

    ScratchFolder() {
        char tmpl[] = "/tmp/kin_test_XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~ScratchFolder() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Called first inside the death test statement, so only the child moves.
    void enter() const {
        if (path.empty() || chdir(path.c_str()) != 0) _exit(99);
    }
    std::string file(const char* name) const { return path + "/" + name; }
    // Writes text as the file name in the folder; returns its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::string full = path + "/" + name;
        FILE* f = fopen(full.c_str(), "wb");
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return full;
    }
};
