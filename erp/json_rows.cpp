/*
 * Parses the posted JSON text with nlohmann's event (SAX) interface straight into JsonRows. The
 * reader follows nesting with a depth counter and refuses any other structure. It records columns
 * from the first object's keys, then writes every scalar into the cell of its column. parse turns
 * a refusal into std::invalid_argument carrying the first recorded reason. The lookups find
 * columns without regard to case and read cells as text or as booleans.
 */
#include "erp/json_rows.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "server/ascii.h"
#include "server/params.h"

namespace tarvento::erp {

// Event reader over the parser, so that numbers keep the text they were written with and the
// rows are built without a document in between.
class JsonRowsReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit JsonRowsReader(JsonRows& out) : out_(out) {}

    const std::string& problem() const { return problem_; }

    bool null() override { return value(JsonRows::Kind::Null, {}); }
    bool boolean(bool val) override {
        return value(JsonRows::Kind::Boolean, val ? "true" : "false");
    }
    // Integers come back as numbers, so their text is re-rendered; floats keep the parser's
    // original text.
    bool number_integer(number_integer_t val) override {
        return value(JsonRows::Kind::Number, std::to_string(val));
    }
    bool number_unsigned(number_unsigned_t val) override {
        return value(JsonRows::Kind::Number, std::to_string(val));
    }
    bool number_float(number_float_t, const string_t& s) override {
        return value(JsonRows::Kind::Number, s);
    }
    bool string(string_t& val) override { return value(JsonRows::Kind::String, std::move(val)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON text"); }

    // Each row starts with one empty cell per known column, so a key missing from a later object
    // stays a Null cell with empty text. The first row starts empty and grows as its keys are
    // added. Either way, every row ends with exactly columns_.size() cells.
    bool start_object(std::size_t) override {
        if (depth_ != 1)
            return fail(depth_ == 0 ? "the rows must be a JSON array"
                                    : "a row's values must not be objects");
        depth_ = 2;
        out_.rows_.emplace_back(out_.columns_.size());
        column_ = kIgnored;
        return true;
    }

    bool key(string_t& val) override {
        if (out_.rows_.size() == 1) {
            // The first object defines the columns, in the order its keys are written.
            column_ = out_.find(val);
            if (column_ == std::string::npos) {
                column_ = out_.columns_.size();
                out_.columns_.push_back(std::move(val));
                out_.rows_.back().emplace_back();
            }
        } else {
            // A key the first object lacked gives npos, which equals kIgnored, so value() drops
            // it.
            column_ = out_.find(val);
        }
        return true;
    }

    bool end_object() override {
        depth_ = 1;
        return true;
    }

    bool start_array(std::size_t) override {
        if (depth_ != 0)
            return fail(depth_ == 1 ? "every row must be a JSON object"
                                    : "a row's values must not be arrays");
        depth_ = 1;
        return true;
    }

    bool end_array() override {
        depth_ = 0;
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

  private:
    static constexpr std::size_t kIgnored = std::string::npos;

    // Depth 0 means a bare scalar outside any array, and depth 1 means a scalar directly inside
    // the array; both are refused.
    bool value(JsonRows::Kind kind, std::string text) {
        if (depth_ != 2)
            return fail(depth_ == 0 ? "the rows must be a JSON array"
                                    : "every row must be a JSON object");
        if (column_ != kIgnored)
            out_.rows_.back()[column_] = JsonRows::Cell{kind, std::move(text)};
        return true;
    }

    // Only the first reason is kept, because the parser stops as soon as a callback answers false.
    bool fail(std::string why) {
        if (problem_.empty())
            problem_ = std::move(why);
        return false;
    }

    JsonRows& out_;
    int depth_ = 0;  // 0 outside the array, 1 inside it, 2 inside a row
    std::size_t column_ = kIgnored;
    std::string problem_;
};

JsonRows JsonRows::parse(std::string_view json) {
    JsonRows rows;
    JsonRowsReader reader(rows);
    // An empty text is a parse error here, so it throws too.
    if (!nlohmann::json::sax_parse(json.begin(), json.end(), &reader))
        throw std::invalid_argument("The rows are not a JSON array of flat objects: " +
                                    reader.problem());
    return rows;
}

// A linear search, which is fine for the few columns of a batch. The first name that matches
// ignoring case wins.
std::size_t JsonRows::find(std::string_view column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (server::iequals(columns_[i], column))
            return i;
    return std::string::npos;
}

std::size_t JsonRows::require(std::string_view column) const {
    const std::size_t i = find(column);
    if (i == std::string::npos)
        throw std::invalid_argument("Field '" + std::string(column) + "' not found");
    return i;
}

const std::string& JsonRows::text(std::size_t row, std::string_view column) const {
    // rows_.at throws std::out_of_range for a row past the end.
    return rows_.at(row)[require(column)].text;
}

const std::string& JsonRows::text(std::size_t row, std::size_t column) const {
    // Rows always hold columns_.size() cells, so this check alone guards the index.
    if (column >= columns_.size())
        throw std::invalid_argument("The rows have no column " + std::to_string(column + 1));
    return rows_.at(row)[column].text;
}

bool JsonRows::boolean(std::size_t row, std::string_view column) const {
    const Cell& cell = rows_.at(row)[require(column)];
    // A JSON boolean's text is always "true" or "false". Every other kind, null included, goes to
    // server::parseBoolean.
    if (cell.kind == Kind::Boolean)
        return cell.text == "true";
    return server::parseBoolean(cell.text);
}

}  // namespace tarvento::erp
