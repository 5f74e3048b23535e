#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vellora::test {

// A program run by a test, with its standard output and error read as they come. The
// environment is the test's own with some variables set or removed. Killed when the
// object goes away while it still runs.
class ChildProcess {
  public:
    // A variable mapped to nothing is removed from the child's environment.
    using Environment = std::map<std::string, std::optional<std::string>>;

    ChildProcess(const std::vector<std::string>& argv, const Environment& changes = {}) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (changes.count(entry.substr(0, entry.find('='))) == 0) {
                environment.push_back(entry);
            }
        }
        for (const auto& [name, value] : changes) {
            if (value) {
                environment.push_back(name + "=" + *value);
            }
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
        if (err_ >= 0) {
            ::close(err_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads until the condition on standard error holds or the time is up; whether it held.
    bool waitForError(const std::function<bool(const std::string&)>& condition,
                      std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition(error_)) {
            if (std::chrono::steady_clock::now() > deadline || !pump(deadline)) {
                return condition(error_);
            }
        }
        return true;
    }

    // Waits for the end (killing it after the patience); the exit status, or -1 when it
    // did not exit by itself.
    int finish(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            if (!pump(deadline)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            reap();
        }
        if (!status_) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
            status_ = -1;
        }
        // Whatever is left in the pipes.
        while (pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
        }
        return *status_;
    }

    void terminate() { ::kill(pid_, SIGTERM); }
    // True while the program has not exited; never waits.
    bool running() {
        reap();
        return !status_;
    }

    const std::string& output() const { return output_; }
    const std::string& error() const { return error_; }

  private:
    // Reads what is there, waiting at most until the deadline; false when both pipes ended.
    bool pump(std::chrono::steady_clock::time_point deadline) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int wait =
            static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 100)));
        if (::poll(fds, 2, wait) < 0) {
            return false;
        }
        bool open = false;
        open |= drain(out_, output_);
        open |= drain(err_, error_);
        return open;
    }
    static bool drain(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            return n < 0;  // EAGAIN: still open; 0: ended
        }
    }
    void reap() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string output_;
    std::string error_;
    std::optional<int> status_;
};

}  // namespace vellora::test
