#pragma once
// Rows of a statement's result, read by column index or name. Values arrive as
// text and are converted on read; a conversion that would lose information
// (a bigint into int32_t, "2.5" into an integer, NULL into a plain value)
// throws db::Error instead of guessing.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace mervane::db {

namespace detail {
class ResultData;
template <class> inline constexpr bool unsupported_column = false;
template <class T> struct optional_column : std::false_type {};
template <class T> struct optional_column<std::optional<T>> : std::true_type {};
}  // namespace detail

class Row {
public:
    // T: std::string, int32_t, int64_t, double, bool, or std::optional of one
    // of them (NULL becomes nullopt; for the plain types NULL throws).
    template <class T> T get(int col) const {
        if constexpr (detail::optional_column<T>::value) {
            if (is_null(col)) return std::nullopt;
            return get<typename T::value_type>(col);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return get_string(col);
        } else if constexpr (std::is_same_v<T, bool>) {
            return get_bool(col);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            return get_int32(col);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return get_int64(col);
        } else if constexpr (std::is_same_v<T, double>) {
            return get_double(col);
        } else {
            static_assert(detail::unsupported_column<T>, "unsupported column type");
        }
    }
    template <class T> T get(std::string_view name) const { return get<T>(column_index(name)); }

    bool is_null(int col) const;
    bool is_null(std::string_view name) const { return is_null(column_index(name)); }
    // Exact, case-sensitive match of the result's column name; throws when absent.
    int column_index(std::string_view name) const;
    int columns() const;

private:
    friend class Result;
    Row(std::shared_ptr<const detail::ResultData> data, int row) : data_(std::move(data)), row_(row) {}

    std::string get_string(int col) const;
    bool get_bool(int col) const;
    std::int32_t get_int32(int col) const;
    std::int64_t get_int64(int col) const;
    double get_double(int col) const;
    std::string_view text(int col) const;  // throws on NULL

    std::shared_ptr<const detail::ResultData> data_;
    int row_;
};

class Result {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;

        Row operator*() const { return (*result_)[index_]; }
        iterator& operator++() {
            ++index_;
            return *this;
        }
        iterator operator++(int) {
            auto old = *this;
            ++index_;
            return old;
        }
        bool operator==(const iterator& o) const { return index_ == o.index_; }

    private:
        friend class Result;
        iterator(const Result* r, std::size_t i) : result_(r), index_(i) {}
        const Result* result_ = nullptr;
        std::size_t index_ = 0;
    };

    explicit Result(std::shared_ptr<const detail::ResultData> data);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Row operator[](std::size_t i) const;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }
    // Rows inserted, updated, deleted (or selected) by the statement.
    std::int64_t affected() const;
    int columns() const;
    std::string column_name(int col) const;
    // The server's command tag: "INSERT 0 1", "COMMIT", "ROLLBACK", ...
    std::string command_tag() const;

private:
    std::shared_ptr<const detail::ResultData> data_;
};

}  // namespace mervane::db
