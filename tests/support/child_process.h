#pragma once
// Runs another program as a test's child process and collects what it printed: the programs we
// ship, and the system tools a test drives (a validator, the package tools, a browser).

#include <filesystem>
#include <string>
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

}  // namespace tarvento::test
