// Drives the multi-process test helper (tools/testhelper), or another
// program given with its arguments: starts it with its standard input and
// output on pipes, sends one command line at a time and
// waits a bounded time for the one-line answer. The process is killed with
// SIGKILL and reaped when the object goes, if it is still running.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

extern char** environ;

class THelperProcess {
public:
    explicit THelperProcess(const std::string& program, const std::vector<std::string>& arguments = {}) {
        // A helper that died must show up as a failed call, not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int r = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (r != 0) {
            pid_ = -1;
            CloseStreams();
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(r));
        }
    }
    ~THelperProcess() { Kill(); }
    THelperProcess(const THelperProcess&) = delete;
    THelperProcess& operator=(const THelperProcess&) = delete;

    // Sends `command` and returns the answer line (without its newline).
    // Throws when no answer arrives within `timeoutMs` or the helper is gone.
    std::string Call(const std::string& command, int timeoutMs = 20000) {
        Send(command);
        return ReadLine(timeoutMs, command);
    }

    // Sends `command` without waiting for its answer.
    void Send(const std::string& command) {
        const std::string line = command + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t w = ::write(toChild_, line.data() + done, line.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw std::runtime_error("helper does not take commands: " + command);
            done += static_cast<std::size_t>(w);
        }
    }

    // The next line the helper writes (without its newline). Throws when none
    // arrives within `timeoutMs` or the helper is gone; `what` names the wait.
    std::string ReadLine(int timeoutMs, const std::string& what = "a line") {
        for (;;) {
            if (auto eol = pending_.find('\n'); eol != std::string::npos) {
                std::string answer = pending_.substr(0, eol);
                pending_.erase(0, eol + 1);
                return answer;
            }
            pollfd p{fromChild_, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) throw std::runtime_error("no answer from helper to: " + what);
            char chunk[256];
            const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("helper ended before answering: " + what);
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // SIGKILL, then waits until the process is reaped.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
            pid_ = -1;
        }
        CloseStreams();
    }

    pid_t Pid() const { return pid_; }

private:
    void CloseStreams() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        toChild_ = fromChild_ = -1;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};
