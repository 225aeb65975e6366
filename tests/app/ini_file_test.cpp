// Reading and writing back config.ini without disturbing what the server does not own.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "app/ini_file.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

// Binary mode keeps "\r\n" exactly as written on any platform. The temporary stream is flushed and
// closed at the end of the statement, so the file is complete before the next line loads it.
void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Reads the whole file in binary mode, so comparisons see exactly the line ends that save wrote.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The expectations below mean several things. Key and section names match in any case. Blanks
// around key and value are dropped, and one pair of double or single quotes around a value is
// removed. Key lookup is limited to the named section, so the same key can hold different values
// in two sections.
TEST(IniFile, ReadsKeysIgnoringCaseBlanksAndQuotes) {
    test::TempDir dir;
    write(dir.path() / "c.ini",
          "; comentário\r\n"
          "[conexao]\r\n"
          "  portalocal = 9090  \r\n"
          "Caminho=\"C:\\BD\\X.FDB\"\r\n"
          "Vazia=\r\n"
          "SemIgual\r\n"
          "[SERVIDOR]\r\n"
          "SenhaHttp='a b'\r\n"
          "Caminho=outro\r\n");
    IniFile ini = IniFile::load(dir.path() / "c.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // The third argument of get is returned only when the key is absent. That is why "Vazia="
    // gives "" (present but empty), while "SemIgual" (a line without "=") gives the fallback.
    const Case cases[] = {
        {"CONEXAO", "PortaLocal", "9090"},
        {"Conexao", "CAMINHO", "C:\\BD\\X.FDB"},
        {"CONEXAO", "Vazia", ""},
        {"CONEXAO", "SemIgual", "(padrão)"},
        {"CONEXAO", "SenhaHttp", "(padrão)"},
        {"SERVIDOR", "SenhaHttp", "a b"},
        {"servidor", "caminho", "outro"},
        {"NADA", "Caminho", "(padrão)"},
    };
    // The section and key are printed with any failure, to show which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(ini.get(c.section, c.key, "(padrão)"), c.expected) << c.section << "." << c.key;
}

// In the expected text, a changed key keeps its own line and spelling. New keys go after the last
// key line of their section, ahead of the blank line before the next section. A section that did
// not exist is appended at the end after one blank line. Comments and keys the test never sets
// stay as they were.
TEST(IniFile, WritingKeysChangesThemInPlaceAndKeepsEverythingElse) {
    test::TempDir dir;
    auto file = dir.path() / "c.ini";
    write(file,
          "# cabeçalho\n"
          "[CONEXAO]\n"
          "Caminho=velho\n"
          "Extra=mantida\n"
          "\n"
          "[SERVIDOR]\n"
          "SenhaHttp=x\n");
    IniFile ini = IniFile::load(file);
    ini.set("conexao", "CAMINHO", "novo");  // in place, under the file's own spelling
    ini.set("CONEXAO", "PortaLocal", "8081");
    ini.set("CONEXAO", "Porta", "3050");
    ini.set("OUTRA", "Chave", "v");
    ini.save(file);
    EXPECT_EQ(read(file),
              "# cabeçalho\n"
              "[CONEXAO]\n"
              "Caminho=novo\n"
              "Extra=mantida\n"
              "PortaLocal=8081\n"
              "Porta=3050\n"
              "\n"
              "[SERVIDOR]\n"
              "SenhaHttp=x\n"
              "\n"
              "[OUTRA]\n"
              "Chave=v\n");
}

// With a missing file, load does not throw. The two-argument get falls back to "", and set alone
// builds the section, as text() shows.
TEST(IniFile, AMissingFileReadsEmptyAndAnUnwritableOneFailsWithItsName) {
    test::TempDir dir;
    IniFile ini = IniFile::load(dir.path() / "nao-existe.ini");
    EXPECT_EQ(ini.get("CONEXAO", "PortaLocal"), "");
    ini.set("CONEXAO", "PortaLocal", "1");
    EXPECT_EQ(ini.text(), "[CONEXAO]\nPortaLocal=1\n");

    auto target = dir.path() / "sem-pasta" / "c.ini";
    try {
        ini.save(target);
        // Reached only if save did not throw.
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const std::runtime_error& e) {
        // The error message must contain the target path, so the user sees which file could not be
        // written.
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
}

// Common editors save UTF-8 with a byte-order mark; it must not hide the first section, and it
// stays when the file is written back.
TEST(IniFile, AByteOrderMarkBeforeTheFirstSectionIsSkippedAndKept) {
    test::TempDir dir;
    auto file = dir.path() / "c.ini";
    // The BOM is followed at once by the section header, with "\r\n" line ends.
    write(file, "\xEF\xBB\xBF[CONEXAO]\r\nPortaLocal=9090\r\n");
    IniFile ini = IniFile::load(file);
    EXPECT_EQ(ini.get("CONEXAO", "PortaLocal"), "9090");
    ini.set("CONEXAO", "PortaLocal", "8081");
    ini.save(file);
    // The BOM is written back, but the lines now end in "\n" alone: save writes its own line ends,
    // not the ones it read.
    EXPECT_EQ(read(file), "\xEF\xBB\xBF[CONEXAO]\nPortaLocal=8081\n");
}

// The example of the README, copied as it stands, configures what its comments say: no value
// carries a comment (everything after "=" is the value).
TEST(IniFile, TheReadmeExampleMeansWhatItSays) {
    // The example is the first four-space-indented block after the "## Configuration" heading.
    const std::string readme = read(test::sourceDir() / "README.md");
    const std::size_t section = readme.find("## Configuration");
    ASSERT_NE(section, std::string::npos);
    // start is the newline before the first indented line, so start + 1 is that line's first
    // character.
    const std::size_t start = readme.find("\n    ", section);
    // end is the first blank line after the MaxRequisicoes key, so the block must contain that
    // key.
    const std::size_t end = readme.find("\n\n", readme.find("MaxRequisicoes", start));
    ASSERT_NE(end, std::string::npos);
    // The indented block, unindented.
    std::string example;
    // The length end - start takes the text from start + 1 through the newline at end, so the last
    // example line is complete.
    std::istringstream lines(readme.substr(start + 1, end - start));
    for (std::string line; std::getline(lines, line);)
        example += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
    test::TempDir dir;
    write(dir.path() / "config.ini", example);
    IniFile ini = IniFile::load(dir.path() / "config.ini");
    // An empty expected value means the README leaves the key blank. The "(ausente)" fallback
    // tells a missing key apart from an empty one.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"CONEXAO", "PortaLocal", "8081"},
        {"CONEXAO", "Caminho", ""},
        {"CONEXAO", "Porta", ""},
        {"CONEXAO", "Servidor", ""},
        {"CONEXAO", "SenhaBanco", ""},
        {"SERVIDOR", "PastaBancos", "data"},
        {"SERVIDOR", "UsuarioHttp", "custo"},
        {"SERVIDOR", "SenhaHttp", ""},
        {"SERVIDOR", "FirebirdServidor", ""},
        {"SERVIDOR", "FirebirdPorta", "3050"},
        {"SERVIDOR", "FirebirdUsuario", "SYSDBA"},
        {"SERVIDOR", "EnderecoEscuta", "0.0.0.0"},
        {"SERVIDOR", "MaxRequisicoes", "100"},
        {"SERVIDOR", "PoolConexoes", "1"},
        {"SERVIDOR", "ConexoesPorBanco", "8"},
        {"SERVIDOR", "ConexaoOciosaSegundos", "60"},
    };
    for (const auto& [sectionName, key, expected] : cases)
        EXPECT_EQ(ini.get(sectionName, key, "(ausente)"), expected) << sectionName << "." << key;
}

}  // namespace
}  // namespace tarvento::app
