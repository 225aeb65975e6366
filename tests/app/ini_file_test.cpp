// Reading and writing back config.ini without disturbing what the server does not own.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/ini_file.h"
#include "tests/support/test_database.h"

namespace tarvento::app {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    for (const Case& c : cases)
        EXPECT_EQ(ini.get(c.section, c.key, "(padrão)"), c.expected) << c.section << "." << c.key;
}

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

TEST(IniFile, AMissingFileReadsEmptyAndAnUnwritableOneFailsWithItsName) {
    test::TempDir dir;
    IniFile ini = IniFile::load(dir.path() / "nao-existe.ini");
    EXPECT_EQ(ini.get("CONEXAO", "PortaLocal"), "");
    ini.set("CONEXAO", "PortaLocal", "1");
    EXPECT_EQ(ini.text(), "[CONEXAO]\nPortaLocal=1\n");

    auto target = dir.path() / "sem-pasta" / "c.ini";
    try {
        ini.save(target);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tarvento::app
