// The built `norva` run in a child process, as the tests that check it from outside run it:
// by an argument vector, with its standard error captured and its end and largest resident
// size taken from wait4, as the test's user or another; or by a command line through the
// shell, with its output and errors read together. And the files such a run leaves.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace norva::test {

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string norvaProgram() { return std::string(NORVA_BINARY_DIR) + "/norva"; }

// The user "nobody", whose group has the same number.
constexpr uid_t kNobody = 65534;
// As the user who runs the tests.
constexpr uid_t kSameUser = static_cast<uid_t>(-1);

struct ChildRun {
    int status = 0;    // as wait4 gives it
    long peakKiB = 0;  // the child's largest resident size
    std::string err;   // what it wrote to its standard error
    // Its exit status, or 128 and the signal that ended it.
    int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
};

// How the child is set up before norva starts in it.
struct ChildSetup {
    uid_t uid = kSameUser;                        // runs as this user and the group of its number (needs root)
    std::vector<std::pair<int, rlim_t>> limits;  // resource limits, soft and hard alike
    std::vector<std::string> environment;        // NAME=value, over the test's own environment
};

// `norva ARGS...` in a child process, its standard output discarded. Nothing when the
// machine does not allow it: no pipe or process to be had, or the change of user refused.
// A program that cannot be started ends with 127, saying so on its standard error.
inline std::optional<ChildRun> runNorva(const std::vector<std::string>& args, const ChildSetup& setup = {})
{
    // Everything the child needs is made before the fork: there it only calls the system.
    const std::string program = norvaProgram();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (std::none_of(setup.environment.begin(), setup.environment.end(),
                         [&](const std::string& s) { return nameOf(s) == nameOf(entry); }))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), setup.environment.begin(), setup.environment.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cannotStart = "cannot start " + program + "\n";

    int err[2], refused[2];  // its standard error; a byte when the change of user is refused
    if (::pipe2(err, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(refused, O_CLOEXEC) != 0) {
        ::close(err[0]);
        ::close(err[1]);
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(err[1], 2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, 1);
        for (const auto& limit : setup.limits) {
            const struct rlimit value {limit.second, limit.second};
            ::setrlimit(limit.first, &value);
        }
        if (setup.uid != kSameUser && (::setgroups(0, nullptr) != 0 || ::setgid(setup.uid) != 0 || ::setuid(setup.uid) != 0)) {
            [[maybe_unused]] const ssize_t said = ::write(refused[1], "x", 1);
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        [[maybe_unused]] const ssize_t said = ::write(2, cannotStart.data(), cannotStart.size());
        ::_exit(127);
    }
    ::close(err[1]);
    ::close(refused[1]);
    if (child < 0) {
        ::close(err[0]);
        ::close(refused[0]);
        return std::nullopt;
    }
    // Closed by the start of norva, or a byte first when the child could not become the user.
    char byte = 0;
    ssize_t wasRefused;
    while ((wasRefused = ::read(refused[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(refused[0]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            run.err.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(err[0]);
    struct rusage usage {};
    while (::wait4(child, &run.status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (wasRefused > 0)
        return std::nullopt;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// What a command line run by the shell writes to its standard output and error together,
// and its exit status (128 and the signal that ended it; -1: no shell could be started).
struct CommandRun {
    std::string out;
    int status = -1;
};

inline CommandRun runCommand(const std::string& commandLine)
{
    CommandRun r;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != -1)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// `norva ARGUMENTS`, the arguments as the shell reads them.
inline CommandRun runNorvaCommand(const std::string& arguments) { return runCommand(norvaProgram() + " " + arguments); }

}  // namespace norva::test
