#pragma once
// Bound statement parameters ($1, $2, ...). Values travel in text form next to
// the statement, never spliced into it. Numbers, booleans and arrays carry their
// type so that `SELECT $1 IS NULL`-style statements and overloaded functions
// resolve the way the caller meant; strings are left untyped so the server reads
// them as whatever the column is (text, date, jsonb, ...).
//
// Accepted: std::string, std::string_view, const char* (null pointer = NULL),
// bool, signed integers (int32 and int64), unsigned integers up to 32 bits,
// float and double, std::optional<T> of those, std::nullopt (NULL), and
// std::vector<std::string> / std::vector<double> / std::vector<int64_t> as
// PostgreSQL arrays (for batched writes through unnest($1::text[])).
// A 64-bit unsigned value does not compile: convert it where you know its range.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mervane::db {

namespace detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class> inline constexpr bool unsupported_param = false;
}  // namespace detail

class ParamList {
public:
    ParamList() = default;
    template <class... A> explicit ParamList(const A&... args) {
        values_.reserve(sizeof...(A));
        types_.reserve(sizeof...(A));
        (add(args), ...);
    }

    template <class T> void add(const T& v) {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, std::nullopt_t>) {
            add_null();
        } else if constexpr (detail::is_optional<U>::value) {
            if (v)
                add(*v);
            else
                add_null_of<typename U::value_type>();
        } else if constexpr (std::is_same_v<U, bool>) {
            add_bool(v);
        } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char> ||
                             std::is_same_v<U, unsigned char> || std::is_same_v<U, char8_t> ||
                             std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t> || std::is_same_v<U, wchar_t>) {
            static_assert(detail::unsupported_param<U>, "a single character is not a parameter: pass a string");
        } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
            if constexpr (sizeof(U) <= 4)
                add_int32(static_cast<std::int32_t>(v));
            else
                add_int64(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_integral_v<U>) {
            static_assert(sizeof(U) <= 4, "a 64-bit unsigned parameter may not fit bigint: convert it explicitly");
            add_int64(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_floating_point_v<U>) {
            add_double(static_cast<double>(v));
        } else if constexpr (std::is_array_v<U>) {
            static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>,
                          "unsupported array parameter");
            add_text(std::string_view(v));
        } else if constexpr (std::is_pointer_v<U>) {
            static_assert(std::is_same_v<U, const char*> || std::is_same_v<U, char*>, "unsupported pointer parameter");
            if (v == nullptr)
                add_null();
            else
                add_text(std::string_view(v));
        } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
            add_text(std::string_view(v));
        } else if constexpr (std::is_same_v<U, std::vector<std::string>>) {
            add_text_array(v);
        } else if constexpr (std::is_same_v<U, std::vector<double>>) {
            add_double_array(v);
        } else if constexpr (std::is_same_v<U, std::vector<std::int64_t>>) {
            add_int64_array(v);
        } else {
            static_assert(detail::unsupported_param<U>, "unsupported database parameter type");
        }
    }

    std::size_t size() const noexcept { return values_.size(); }
    // Text of each value; nullopt is SQL NULL.
    const std::vector<std::optional<std::string>>& values() const noexcept { return values_; }
    // PostgreSQL type oid of each value; 0 lets the server infer it.
    const std::vector<unsigned>& types() const noexcept { return types_; }

private:
    // A typed NULL keeps `$1 IS NULL` and overloads resolvable for optional values.
    template <class V> void add_null_of() {
        if constexpr (std::is_same_v<V, bool>)
            add_typed_null(16);
        else if constexpr (std::is_integral_v<V> && std::is_signed_v<V> && sizeof(V) <= 4)
            add_typed_null(23);
        else if constexpr (std::is_integral_v<V>)
            add_typed_null(20);
        else if constexpr (std::is_floating_point_v<V>)
            add_typed_null(701);
        else
            add_null();
    }

    void add_null();
    void add_typed_null(unsigned oid);
    void add_text(std::string_view v);
    void add_bool(bool v);
    void add_int32(std::int32_t v);
    void add_int64(std::int64_t v);
    void add_double(double v);
    void add_text_array(const std::vector<std::string>& v);
    void add_double_array(const std::vector<double>& v);
    void add_int64_array(const std::vector<std::int64_t>& v);

    std::vector<std::optional<std::string>> values_;
    std::vector<unsigned> types_;
};

// PostgreSQL array literals, as sent for the vector parameters.
std::string text_array_literal(const std::vector<std::string>& items);
std::string double_array_literal(const std::vector<double>& items);
std::string int64_array_literal(const std::vector<std::int64_t>& items);
// The text form of a double that reads back to the same value (NaN, Infinity, -Infinity included).
std::string double_text(double v);

}  // namespace mervane::db
