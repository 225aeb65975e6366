#pragma once
// A small INI file: "[Section]" lines and "Key=Value" lines, section and key names matched
// without regard to letter case. Reading keeps every line (comments, other sections, unknown
// keys) so that writing a few keys back changes nothing else.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvento::app {

class IniFile {
  public:
    // A missing file reads as an empty one. Throws std::runtime_error when the file exists but
    // cannot be read.
    static IniFile load(const std::filesystem::path& file);

    // The value of a key, blanks around it removed (and one pair of enclosing quotes), or
    // `fallback` when the section or key is absent.
    std::string get(std::string_view section, std::string_view key,
                    std::string_view fallback = {}) const;

    // Every key of a section with its value (read as get() reads it), in the file's order.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Replaces the value in place, or adds the key at the end of its section (adding the section
    // at the end of the file when it is absent).
    void set(std::string_view section, std::string_view key, std::string_view value);

    // Throws std::runtime_error naming the file when it cannot be written.
    void save(const std::filesystem::path& file) const;

    std::string text() const;

  private:
    struct Line {
        std::string raw;
        std::string section;  // the section the line belongs to ("" before the first header)
        bool isHeader = false;
        std::string key;  // empty for headers, comments and blank lines
    };
    std::vector<Line> lines_;
    bool byteOrderMark_ = false;  // the file started with a UTF-8 byte-order mark
};

}  // namespace tarvento::app
