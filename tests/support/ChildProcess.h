// Work run in a child process of its own (as another user id, in a mount
// namespace of its own), its answer read back as text.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <string>

// What `work` returns in a child process of its own; "failed <what>" where
// it raised; what it had not returned when the child died, nothing.
inline std::string InChild(const std::function<std::string()>& work) {
    int up[2];
    if (::pipe(up) != 0) return "no pipe";
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(up[0]);
        std::string told;
        try {
            told = work();
        } catch (const std::exception& e) {
            told = std::string("failed ") + e.what();
        }
        (void)!::write(up[1], told.data(), told.size());
        std::_Exit(0);
    }
    ::close(up[1]);
    std::string told;
    char chunk[512];
    for (ssize_t n; (n = ::read(up[0], chunk, sizeof chunk)) > 0;) told.append(chunk, static_cast<std::size_t>(n));
    ::close(up[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return told;
}
