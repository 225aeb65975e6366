#pragma once
// Runs the real tarvento-db executable in a child process and collects what it printed.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvento::tools::test {

struct ToolResult {
    int exitCode = -1;  // -1 when the tool did not end normally (killed by a signal)
    std::string out;
    std::string err;
};

struct ToolOptions {
    std::optional<std::string> schemaDir;  // TARVENTO_SCHEMA_DIR for the child
    std::optional<uid_t> user;             // run as this user (and its group); needs root
};

// Runs the tool with the arguments; its output goes through files in `scratch`.
ToolResult runTool(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                   const ToolOptions& options = {});

}  // namespace tarvento::tools::test
