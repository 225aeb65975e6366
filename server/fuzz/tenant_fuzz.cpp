// Arbitrary bytes as the welcome message and the access tag. The access tag is read without
// ever throwing; a welcome message either selects a file inside the database folder, selects
// the fallback connection, or selects nothing: never a path outside the folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/tenant.h"

namespace {

using namespace tarvento::server;

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Folder {
    TenantSettings settings;
    Folder() {
        char path[] = "/tmp/tarvento-tenant-fuzz-XXXXXX";
        check(mkdtemp(path) != nullptr);
        settings.databaseFolder = path;
        // A file for the case-insensitive lookup to find.
        std::filesystem::create_directory(settings.databaseFolder / "SUB");
        std::FILE* f = std::fopen((settings.databaseFolder / "LOJA.FDB").c_str(), "w");
        check(f != nullptr);
        std::fclose(f);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(settings.databaseFolder, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        (void)readAccessTag(text);
    } catch (...) {
        check(false);
    }

    const FallbackConnection fallback{"/caminho/BANCO.FDB", "3050", "servidor", "u", "s", ""};
    const DatabaseChoice choice = chooseDatabase(text, folder.settings, fallback);
    if (isFallbackWelcome(text)) {
        check(choice.refusal.empty());
        return 0;
    }
    if (!isPlainDatabaseName(text)) {
        check(!choice.refusal.empty());
        check(!choice.params.has("Database"));
        return 0;
    }
    check(choice.refusal.empty());
    const std::filesystem::path file = choice.params.get("Database");
    check(file.parent_path() == folder.settings.databaseFolder);
    check(file.filename() != "." && file.filename() != "..");
    check(file == customerDatabasePath(folder.settings, text));
    return 0;
}
