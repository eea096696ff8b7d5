/*
 * Reads libpq results as typed values. Result and each Row taken from it share one PGresult
 * through a shared_ptr, so a Row stays valid after its Result is gone. The typed getters all go
 * through Row::text, which rejects a bad column index or a NULL, and then convert the whole text
 * or throw an Error naming the column.
 */
#include "platform/db/result.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <limits>

#include "platform/db/error.hpp"
#include "platform/db/result_data.hpp"

namespace mervane::db {
namespace detail {
// PQclear accepts null, and ResultData cannot be copied, so a result is freed once.
ResultData::~ResultData() { PQclear(res_); }
}  // namespace detail

namespace {

// PQfname gives null for an index out of range; the label is then the number, such as #7.
std::string column_label(const PGresult* res, int col) {
    const char* name = PQfname(res, col);
    return name ? "\"" + std::string(name) + "\"" : "#" + std::to_string(col);
}

[[noreturn]] void bad_value(const PGresult* res, int col, std::string_view text, std::string_view wanted) {
    throw Error("column " + column_label(res, col) + " holds \"" + std::string(text) + "\", which is not " +
                std::string(wanted));
}

template <class I> I parse_integer(const PGresult* res, int col, std::string_view text, std::string_view wanted) {
    I v{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        throw Error("column " + column_label(res, col) + " holds " + std::string(text) + ", which does not fit " +
                    std::string(wanted));
    // from_chars stops at the first character it can't use, so the end must be checked too: "2.5"
    // parses as 2 and stops at the point, which is an error here. 3000000000 read as 32 bits has
    // already thrown above as out of range.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) bad_value(res, col, text, wanted);
    return v;
}

}  // namespace

Result::Result(std::shared_ptr<const detail::ResultData> data) : data_(std::move(data)) {}

std::size_t Result::size() const { return static_cast<std::size_t>(PQntuples(data_->get())); }

Row Result::operator[](std::size_t i) const {
    // Checked before the cast to int below, so a huge index can't wrap into a valid row.
    if (i >= size())
        throw Error("row " + std::to_string(i) + " asked of a result with " + std::to_string(size()) + " rows");
    return Row(data_, static_cast<int>(i));
}

std::int64_t Result::affected() const {
    const char* n = PQcmdTuples(data_->get());
    // Statements without a row count, such as BEGIN, give an empty string, which counts as 0.
    if (!n || !*n) return 0;
    std::int64_t v = 0;
    std::from_chars(n, n + std::char_traits<char>::length(n), v);
    return v;
}

int Result::columns() const { return PQnfields(data_->get()); }

std::string Result::column_name(int col) const {
    const char* name = PQfname(data_->get(), col);
    if (!name) throw Error("column #" + std::to_string(col) + " is not in the result");
    return name;
}

std::string Result::command_tag() const {
    const char* tag = PQcmdStatus(data_->get());
    return tag ? tag : "";
}

int Row::columns() const { return PQnfields(data_->get()); }

// When two columns share a name, the leftmost is found.
int Row::column_index(std::string_view name) const {
    const PGresult* res = data_->get();
    int n = PQnfields(res);
    for (int i = 0; i < n; ++i)
        if (name == PQfname(res, i)) return i;
    throw Error("no column named \"" + std::string(name) + "\" in the result");
}

bool Row::is_null(int col) const {
    const PGresult* res = data_->get();
    // libpq reports an out-of-range column as NULL, so without this check a wrong index would read
    // as nullopt.
    if (col < 0 || col >= PQnfields(res)) throw Error("column #" + std::to_string(col) + " is not in the result");
    return PQgetisnull(res, row_, col) != 0;
}

std::string_view Row::text(int col) const {
    // PQgetvalue returns an empty string for NULL, which could not be told from a real empty text.
    if (is_null(col)) throw Error("column " + column_label(data_->get(), col) + " is NULL");
    const PGresult* res = data_->get();
    // The view points into the PGresult, so it must not outlive the data this row holds;
    // get_string copies for that reason.
    return std::string_view(PQgetvalue(res, row_, col), static_cast<std::size_t>(PQgetlength(res, row_, col)));
}

std::string Row::get_string(int col) const { return std::string(text(col)); }

bool Row::get_bool(int col) const {
    auto t = text(col);
    if (t == "t") return true;
    if (t == "f") return false;
    bad_value(data_->get(), col, t, "a boolean");
}

std::int32_t Row::get_int32(int col) const {
    return parse_integer<std::int32_t>(data_->get(), col, text(col), "a 32-bit integer");
}

std::int64_t Row::get_int64(int col) const {
    return parse_integer<std::int64_t>(data_->get(), col, text(col), "a 64-bit integer");
}

double Row::get_double(int col) const {
    auto t = text(col);
    // The server writes NaN, Infinity and -Infinity; from_chars reads all three.
    double v = 0;
    // As with integers, text left over after the number is an error, not ignored.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        throw Error("column " + column_label(data_->get(), col) + " holds " + std::string(t) +
                    ", which does not fit a double");
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) bad_value(data_->get(), col, t, "a number");
    return v;
}

}  // namespace mervane::db
