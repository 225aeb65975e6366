#include "app/ini_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/ascii.h"

namespace tarvento::app {
namespace {

using server::iequals;
using server::trimmed;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// file    = *( line EOL )
// line    = header / pair / other
// header  = *WSP "[" name "]" *WSP
// pair    = key "=" value          (key and value trimmed; a line starting with ";" or "#" is a
//                                   comment and counts as other; everything after "=" is the
//                                   value, ";" included, so comments go on lines of their own)
// A UTF-8 byte-order mark before the first line is skipped.
IniFile IniFile::load(const std::filesystem::path& file) {
    IniFile ini;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return ini;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Não foi possível ler " + file.string());
    std::string section;
    for (std::string raw; std::getline(in, raw);) {
        // Editors that save UTF-8 often start the file with a byte-order mark; it belongs to no
        // line, and is written back as it was found.
        if (ini.lines_.empty() && raw.rfind(kByteOrderMark, 0) == 0) {
            raw.erase(0, kByteOrderMark.size());
            ini.byteOrderMark_ = true;
        }
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line{raw, section, false, {}};
        std::string_view t = trimmed(raw);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            section = std::string(trimmed(t.substr(1, t.size() - 2)));
            line.section = section;
            line.isHeader = true;
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            auto eq = t.find('=');
            if (eq != std::string_view::npos)
                line.key = std::string(trimmed(t.substr(0, eq)));
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

std::string IniFile::get(std::string_view section, std::string_view key,
                         std::string_view fallback) const {
    for (const Line& l : lines_) {
        if (l.isHeader || l.key.empty() || !iequals(l.section, section) || !iequals(l.key, key))
            continue;
        std::string_view v = trimmed(std::string_view(l.raw).substr(l.raw.find('=') + 1));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::string(fallback);
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Line& l : lines_)
        if (!l.isHeader && !l.key.empty() && iequals(l.section, section))
            out.emplace_back(l.key, get(section, l.key));
    return out;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string raw = std::string(key) + "=" + std::string(value);
    std::size_t insertAt = lines_.size();
    bool sectionFound = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& l = lines_[i];
        if (!iequals(l.section, section))
            continue;
        if (l.isHeader) {
            sectionFound = true;
            insertAt = i + 1;
            continue;
        }
        if (!l.key.empty() && iequals(l.key, key)) {
            l.raw = l.key + "=" + std::string(value);  // the file's own spelling of the key
            return;
        }
        // After the last non-blank line of the section.
        if (!trimmed(l.raw).empty())
            insertAt = i + 1;
    }
    if (!sectionFound) {
        if (!lines_.empty() && !trimmed(lines_.back().raw).empty())
            lines_.push_back(Line{"", lines_.back().section, false, {}});
        lines_.push_back(Line{"[" + std::string(section) + "]", std::string(section), true, {}});
        insertAt = lines_.size();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  Line{raw, std::string(section), false, std::string(key)});
}

std::string IniFile::text() const {
    std::string out(byteOrderMark_ ? kByteOrderMark : std::string_view());
    for (const Line& l : lines_)
        out += l.raw + "\n";
    return out;
}

void IniFile::save(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out << text();
    if (!out || !out.flush())
        throw std::runtime_error("Não foi possível gravar " + file.string());
}

}  // namespace tarvento::app
