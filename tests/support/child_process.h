#pragma once
// Runs another program as a test's child process and collects what it printed: the programs we
// ship, and the system tools a test drives (a validator, the package tools, a browser).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvento::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not end normally (killed by a signal)
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::filesystem::path workingDirectory;  // empty: the test's own
    // Changes to this process's environment: "NAME=value" sets, "NAME" removes.
    std::vector<std::string> environment;
};

// Runs argv[0] (a path, or a name looked up in PATH) with the rest as its arguments and waits for
// it. Its output goes through files in `scratch`, which must exist. Throws std::runtime_error
// when the program cannot be started at all.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
                         const ProcessOptions& options = {});

// The environment of this process with `changes` applied, as "NAME=value" texts.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes);

// A program left running as a child process while the test talks to it (a server), its output
// read through pipes. Killed when the object goes away, unless it has ended.
class RunningProgram {
  public:
    // Starts `program` (a path) with `args` in `workingDirectory`, the environment changed as
    // for runProcess. Throws std::runtime_error when it cannot be started.
    RunningProgram(const std::filesystem::path& program,
                   const std::filesystem::path& workingDirectory, std::vector<std::string> args,
                   const std::vector<std::string>& environmentChanges = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads standard output until a line starting with `prefix` (returned), or end of output
    // (empty; a minute without output counts as the end).
    std::string waitForLine(std::string_view prefix);
    // Waits for the exit (bounded, so a hung program fails the test) and reads what is left.
    int exitCode();
    void signal(int sig);
    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

  private:
    static bool readSome(int fd, std::string& into);

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string stdout_, stderr_;
    std::size_t scanned_ = 0;
};

}  // namespace tarvento::test
