/*
 * Runs the tool executable named by TARVENTO_DB_TOOL as a child process, with the given arguments
 * and an environment whose TARVENTO_SCHEMA_DIR is set or removed as asked. The child can
 * optionally run under another user id. Its standard output and error go to two files in the
 * scratch folder. After waiting for the child, the runner reads both files into the result and
 * then deletes them.
 */
#include "tests/tools/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvento::tools::test {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string rather than
// an error.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child's environment: ours, with TARVENTO_SCHEMA_DIR set as asked or removed, so that an
// outer setting never changes which scripts a test runs.
std::vector<std::string> childEnvironment(const ToolOptions& options) {
    std::vector<std::string> env;
    const std::string key = "TARVENTO_SCHEMA_DIR=";
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, key.c_str(), key.size()) != 0)
            env.emplace_back(*e);
    if (options.schemaDir)
        env.push_back(key + *options.schemaDir);
    return env;
}

// Builds pointers into the strings for execve, ending with the null entry that argv and envp
// require; they stay valid only while texts lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const fs::path& scratch,
                   const ToolOptions& options) {
    // Everything the child needs is prepared before the fork: after it, only calls that are
    // safe in a child of a threaded process are made.
    std::vector<std::string> argvText{TARVENTO_DB_TOOL};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = childEnvironment(options);
    std::vector<char*> argv = pointers(argvText);
    std::vector<char*> envp = pointers(envText);

    fs::path outFile = scratch / "tool.out";
    fs::path errFile = scratch / "tool.err";
    // O_CLOEXEC keeps these descriptors out of the executed tool; the copies dup2 puts on
    // descriptors 1 and 2 lack the flag, so only those reach the tool.
    int outFd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0 || errFd < 0)
        throw std::runtime_error("cannot create the output files in " + scratch.string());

    pid_t pid = fork();
    if (pid == 0) {
        // Exit status 126 marks a failed setup in the child and 127 a failed execve, both before
        // the tool itself runs.
        if (dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0)
            _exit(126);
        // Supplementary groups are dropped and the group id, equal to the user id, is set before
        // setuid, because after setuid the process could no longer change its groups.
        if (options.user && (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 ||
                             setuid(*options.user) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its copies before checking the fork result, so they are released even when
    // fork fails.
    close(outFd);
    close(errFd);
    if (pid < 0)
        throw std::runtime_error("cannot start " + argvText[0]);

    int status = 0;
    // A wait interrupted by a signal is retried; any other error throws and leaves the output
    // files in place.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("lost the child process of " + argvText[0]);
    }
    ToolResult result;
    // A child ended by a signal gets -1, which no normal exit status (0 to 255) can equal.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return result;
}

}  // namespace tarvento::tools::test
