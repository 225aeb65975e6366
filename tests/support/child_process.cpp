/*
 * Starts other programs from tests in two ways. runProcess runs one to its end with stdout and
 * stderr sent to files in a scratch folder, then returns the exit code and both texts.
 * RunningProgram keeps a child alive and reads its pipes on demand. Both build argv and envp
 * through pointers and changedEnvironment. waitForLine and exitCode share the stdout_ buffer, and
 * exitCode records that the child was reaped, which the destructor checks.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvento::test {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns pointers into the strings' own buffers, plus the nullptr terminator that argv and envp
// need. `texts` must outlive the result unchanged, and it is non-const because data() must give
// char*.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Closes the descriptor at the end of its scope.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

// Each change first drops every entry starting with its name plus '='. A change holding '=' is
// then appended, and one without only removes. So {"LANG=C", "HOME"} replaces any LANG with LANG=C
// and leaves no HOME, and a later change to the same name wins.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

ProcessResult runProcess(const std::vector<std::string>& args, const fs::path& scratch,
                         const ProcessOptions& options) {
    if (args.empty())
        throw std::invalid_argument("runProcess needs a program");
    std::vector<std::string> argvText = args;
    std::vector<std::string> envText = changedEnvironment(options.environment);
    std::vector<char*> argv = pointers(argvText);
    std::vector<char*> envp = pointers(envText);

    static int sequence = 0;
    // The process id separates parallel test processes sharing `scratch`, and the counter
    // separates calls within one process.
    const std::string stem = "child" + std::to_string(getpid()) + "_" + std::to_string(++sequence);
    const fs::path outFile = scratch / (stem + ".out");
    const fs::path errFile = scratch / (stem + ".err");
    // O_CLOEXEC keeps these descriptors out of the child except as the dup2 copies. Files are used
    // rather than pipes because output is read only after the child exits, so it may exceed what a
    // pipe holds.
    Fd out{open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    Fd err{open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0 || err.fd < 0)
        throw std::runtime_error("cannot create the output files in " + scratch.string());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    posix_spawn_file_actions_adddup2(&actions, out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argvText[0] + ": " + std::strerror(rc));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("lost the child process of " + argvText[0]);
    }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

RunningProgram::RunningProgram(const fs::path& program, const fs::path& workingDirectory,
                               std::vector<std::string> args,
                               const std::vector<std::string>& environmentChanges) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The read ends are closed in the child, and the parent closes its write ends after spawning,
    // so reads reach end of file once the child closes its own.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // posix_spawn does no PATH search, so `program` must be a path; it also becomes argv[0].
    args.insert(args.begin(), program.string());
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> env = changedEnvironment(environmentChanges);
    std::vector<char*> envp = pointers(env);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) {
        close(out_);
        close(err_);
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    }
}

RunningProgram::~RunningProgram() {
    // exited_ is set only after exitCode's waitpid, so only a child not yet reaped is killed and
    // reaped here.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
}

// scanned_ marks the first unread line in stdout_, and skipped lines are never offered again. For
// "a\nready 80\n" with prefix "ready", "a" is skipped, then "ready 80" is returned with scanned_
// at 11.
std::string RunningProgram::waitForLine(std::string_view prefix) {
    for (;;) {
        auto nl = stdout_.find('\n', scanned_);
        while (nl != std::string::npos) {
            std::string line = stdout_.substr(scanned_, nl - scanned_);
            scanned_ = nl + 1;
            if (line.rfind(prefix, 0) == 0)
                return line;
            nl = stdout_.find('\n', scanned_);
        }
        if (!readSome(out_, stdout_))
            return {};
    }
}

int RunningProgram::exitCode() {
    // Drains stdout, then stderr, until end of file or a minute of silence, so out() and err()
    // hold everything. A signal death gives 128 plus its number, 137 for SIGKILL.
    while (readSome(out_, stdout_)) {
    }
    while (readSome(err_, stderr_)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void RunningProgram::signal(int sig) {
    kill(pid_, sig);
}

// Waits up to 60000 ms and appends at most 4096 bytes. It returns false on timeout, poll error,
// end of file or read error.
bool RunningProgram::readSome(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0)
        return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
}

}  // namespace tarvento::test
