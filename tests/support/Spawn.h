#pragma once
// Starting a program of the project as a process, as a user's shell would.
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace testenv {

// Such a program is killed with the test program's folder when a signal ends it.
void sessionStarted(pid_t pid);

// Starts program with args in a session of its own, so that it has no
// controlling terminal to ask on unless the file actions give it one.
inline pid_t spawnInOwnSession(const char* program, const std::vector<std::string>& args,
                               const posix_spawn_file_actions_t* actions) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + program);
    sessionStarted(pid);
    return pid;
}

}  // namespace testenv
