// run_program.h: starting a program from a test as a person would, with a home folder of
// the test's own, and waiting for it to end without hanging the test run.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hang_cap.h"

extern char** environ;

// Starts args (args[0] found on PATH when it holds no "/") with HOME replaced, standard
// output appended to logPath, and standard error too unless errPath names its own file;
// -1 when it cannot start.
inline pid_t startProgram(const std::vector<std::string>& args, const std::string& home, const std::string& logPath,
                          const std::string& errPath = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "HOME=", 5)) envText.push_back(*e);
    envText.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errPath.empty()) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Exit status, -2 when it ended by a signal, or -1 when it did not end within seconds
// (it is killed then).
inline int finishProgram(pid_t pid, double seconds = kHangSeconds) {
    for (int i = 0; i < (int)(seconds * 20); i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}
