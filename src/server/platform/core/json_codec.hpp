#pragma once
// The one generic reader and writer of records (structs declared with
// MERVANE_RECORD) and of query strings.
//
//   auto req = core::decode_json<CreateWarehouseRequest>(request.body);
//   auto q = core::decode_query<MasterListQuery>(request.query);
//   std::string body = core::encode_json(answer);
//
// Reading a body is strict where clients rely on it: a member given twice is
// refused (a generic JSON parse would silently keep the last one), required
// members are checked after the last member, a record may also come as an
// array of its members in declaration order, and every refusal names the
// member path and the line and column where reading stopped. Members the
// record does not declare are skipped.
//
// A record may adjust how one of its members is read with a constexpr
// function found by argument-dependent lookup, next to the record:
//
//   constexpr core::MemberRule mervane_member_rule(const PermissionEntry*, std::string_view member) {
//       return member == "can_view" ? core::MemberRule{.alias = "allowed"} : core::MemberRule{};
//   }
//
// A query record may change how its number members read a raw '+' with a
// constexpr function found the same way:
//
//   constexpr core::QueryRule mervane_query_rule(const DateRangeQuery*) { return {.plus_is_space = true}; }
//
// Member types: std::string, bool, integers (range-checked), double/float,
// std::optional<X> (absent or null = nullopt), std::optional<std::optional<X>>
// for three-state members (absent = nullopt, null = engaged and empty, so an
// update can tell "keep" from "clear"), std::vector<X>,
// std::map<std::string, X>, nested records and boost::json::value (any JSON,
// kept as is). Query records take only scalars and optionals of scalars.
//
// The parser itself lives in json_codec.cpp; this header holds only the small
// per-type glue, so including it does not compile a JSON parser.
#include "platform/core/amount_bounds.hpp"
#include "platform/core/record.hpp"
#include "platform/core/text_bounds.hpp"

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace mervane::core {

// The body is not well-formed JSON. what(): the description, then
// " at line L column C"; below the top level it starts with the member path.
struct JsonSyntaxError : std::runtime_error {
    using runtime_error::runtime_error;
};

// Well-formed JSON that does not fit the target type. what(): below the top
// level "<path>: ", then the description and " at line L column C".
// From decode_value: the description alone.
struct JsonDataError : std::runtime_error {
    using runtime_error::runtime_error;
};

// A number member beyond its bound (DecodeOptions::bound_figures). what():
// "<path>: invalid value: …, expected a money amount within ±10^15", the path
// always, " at line L column C" when reading a body.
struct JsonBoundError : JsonDataError {
    using JsonDataError::JsonDataError;
};

// A lot or code member beyond its length (DecodeOptions::bound_figures,
// platform/core/text_bounds.hpp). what() is the Vietnamese refusal and the
// member path, e.g. "Số lô/serial tối đa 100 ký tự: items[2].lot_serial".
struct JsonTextBoundError : JsonDataError {
    using JsonDataError::JsonDataError;
};

// A query string that does not fit the query record; what() is the reason
// text, e.g. "duplicate field `page`".
struct QueryError : std::runtime_error {
    using runtime_error::runtime_error;
};

// What a member's declaration cannot say on its own.
struct MemberRule {
    // A second name the member is also read under. Both names count as one
    // field: giving both is a duplicate.
    std::string_view alias{};
    // May be absent (the member keeps its initial value) although it is not
    // a std::optional, so that null stays refused like any value of the
    // wrong type.
    bool defaulted = false;
    // In the array form of the record, the array may end before this member
    // (which then stays absent, or keeps its initial value when defaulted).
    // Only for trailing members: every later member must allow it too.
    bool may_end_array = false;
};

// What a query record's declaration cannot say on its own.
struct QueryRule {
    // A raw '+' in a number member is a space, as in every form-encoded value,
    // so "limit=+20" is refused and only "limit=%2B20" carries a sign. By
    // default the '+' stays a sign ("limit=+7" is 7).
    bool plus_is_space = false;
};

struct DecodeOptions {
    // Every floating-point member is held to the bound of its kind
    // (core::member_amount_kind of the member's name, platform/core/amount_bounds.hpp):
    // the request body readers set it, so that no route stores a figure whose
    // sums overflow. Members of type boost::json::value are not looked into.
    // Lot and code members are held to their lengths the same way
    // (core::member_text_kind, platform/core/text_bounds.hpp).
    bool bound_figures = false;
};

template <class T> T decode_json(std::string_view body, DecodeOptions options = {});
// Maps an already parsed generic value onto T, for routes that read the body
// as a generic value first. Objects are read in ascending key order (a generic
// value keeps one entry per key), errors carry neither path nor position
// (a JsonBoundError still names its path), and an array longer than its record
// is "invalid length N, expected fewer elements in array". Throws JsonDataError.
template <class T> T decode_value(const boost::json::value& value, DecodeOptions options = {});
// `raw_query` is the part of the request target after '?'.
template <class T> T decode_query(std::string_view raw_query);

// Compact UTF-8; records in declaration order.
template <class T> std::string encode_json(const T& value);

// A generic value: object members in ascending byte order of their names,
// recursively; non-finite numbers as null.
void write_json(std::string& out, const boost::json::value& v);

// ---------------------------------------------------------------------------
// Implementation glue. Everything below is called only from the templates
// above; the non-template parts are defined in json_codec.cpp,
// json_writer.cpp and query_decoder.cpp.
namespace json_detail {

// A non-owning reference to a callable, so the document walker can stay out
// of the header.
template <class Sig> class FunctionRef;
template <class R, class... Args> class FunctionRef<R(Args...)> {
public:
    // The requires clause keeps the copy and move constructors in play.
    // NOLINTBEGIN(bugprone-forwarding-reference-overload)
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>) FunctionRef(F&& f)
    noexcept  // NOLINT: implicit by design
              // NOLINTEND(bugprone-forwarding-reference-overload)
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))), call_([](void* obj, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(obj))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

private:
    void* obj_;
    R (*call_)(void*, Args...);
};

struct MemberInfo {
    std::string_view name;
    bool required;
    std::string_view alias;  // empty: none
    bool may_end_array = false;
};

// ---- reading JSON -----------------------------------------------------------

class Document;  // the parsed body or value, with positions and the member path

// One value of a document.
struct ValueRef {
    Document* doc;
    std::uint32_t node;
};

class ParsedDocument {
public:
    ParsedDocument(ParsedDocument&&) noexcept;
    ~ParsedDocument();
    ValueRef root() const;
    // Refuses what follows the top-level value; called once the value is read,
    // so a value that does not fit is reported before trailing text.
    void finish() const;
    void bound_figures() const;

private:
    friend ParsedDocument parse_body(std::string_view body);
    friend ParsedDocument from_value(const boost::json::value& value);
    explicit ParsedDocument(std::unique_ptr<Document> doc);
    std::unique_ptr<Document> doc_;
};

ParsedDocument parse_body(std::string_view body);
ParsedDocument from_value(const boost::json::value& value);

// With bound_figures set on the document, a text beyond the bound of `kind`
// is refused (JsonTextBoundError).
void read_string(ValueRef v, std::string& out, TextKind kind = TextKind::free);
bool read_bool(ValueRef v);
std::int64_t read_signed(ValueRef v, std::int64_t min, std::int64_t max, std::string_view type_name);
std::uint64_t read_unsigned(ValueRef v, std::uint64_t max, std::string_view type_name);
// With bound_figures set on the document, a value beyond the bound of `kind`
// is refused.
double read_double(ValueRef v, std::string_view type_name, AmountKind kind);
void read_generic(ValueRef v, boost::json::value& out);
// True for JSON null; a value cut off by a syntax error throws it here.
bool is_null(ValueRef v);
void read_sequence(ValueRef v, FunctionRef<void(ValueRef)> element);
void read_map(ValueRef v, FunctionRef<void(std::string_view key, ValueRef)> entry);
void read_record(ValueRef v, std::string_view record_name, std::span<const MemberInfo> members,
                 FunctionRef<void(std::size_t index, ValueRef)> member);

// ---- reading query strings --------------------------------------------------

// Calls `member` with the still-encoded value of each pair that names a member.
void read_query_record(std::string_view raw_query, std::span<const MemberInfo> members,
                       FunctionRef<void(std::size_t index, std::string_view raw_value)> member);
// The decoded value: '+' is a space.
std::string query_text(std::string_view raw_value);
// The decoded value of a number member: a '+' stays a sign, since a space is
// never part of a number ("limit=+7" is 7), unless the record's rule says
// otherwise.
std::string query_number_text(std::string_view raw_value, bool plus_is_space = false);
std::int64_t parse_query_signed(std::string_view text, std::int64_t min, std::int64_t max);
std::uint64_t parse_query_unsigned(std::string_view text, std::uint64_t max);
bool parse_query_bool(std::string_view text);
double parse_query_double(std::string_view text);
float parse_query_float(std::string_view text);

// ---- writing ----------------------------------------------------------------

void write_string(std::string& out, std::string_view text);
void write_number(std::string& out, double value);
void write_number(std::string& out, float value);

// ---- type traits --------------------------------------------------------------

template <class T> inline constexpr bool is_optional_v = false;
template <class T> inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T> inline constexpr bool is_three_state_v = false;
template <class T> inline constexpr bool is_three_state_v<std::optional<std::optional<T>>> = true;

template <class T> inline constexpr bool is_vector_v = false;
template <class T, class A> inline constexpr bool is_vector_v<std::vector<T, A>> = true;

template <class T> inline constexpr bool is_string_map_v = false;
template <class T, class C, class A> inline constexpr bool is_string_map_v<std::map<std::string, T, C, A>> = true;

template <class T>
concept Record = boost::describe::has_describe_members<T>::value && requires(const T* p) {
    { mervane_record_name(p) } -> std::convertible_to<std::string_view>;
};

template <class T>
inline constexpr bool is_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

template <class> inline constexpr bool always_false_v = false;

// The type names of refusal texts: "i64", "u8", "f64".
template <class T> constexpr std::string_view number_type_name() {
    if constexpr (std::is_floating_point_v<T>) {
        return sizeof(T) == 4 ? "f32" : "f64";
    } else if constexpr (std::is_signed_v<T>) {
        switch (sizeof(T)) {
            case 1: return "i8";
            case 2: return "i16";
            case 4: return "i32";
            default: return "i64";
        }
    } else {
        switch (sizeof(T)) {
            case 1: return "u8";
            case 2: return "u16";
            case 4: return "u32";
            default: return "u64";
        }
    }
}

template <class T> constexpr QueryRule query_rule() {
    if constexpr (requires { mervane_query_rule(static_cast<const T*>(nullptr)); }) {
        return mervane_query_rule(static_cast<const T*>(nullptr));
    } else {
        return QueryRule{};
    }
}

template <class T> using members_of = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T, class D> using member_type = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

template <class T> constexpr MemberRule member_rule(std::string_view name) {
    if constexpr (requires(std::string_view n) { mervane_member_rule(static_cast<const T*>(nullptr), n); }) {
        return mervane_member_rule(static_cast<const T*>(nullptr), name);
    } else {
        return MemberRule{};
    }
}

template <class T, class D> constexpr MemberInfo member_info() {
    constexpr MemberRule rule = member_rule<T>(D::name);
    return MemberInfo{D::name, !is_optional_v<member_type<T, D>> && !rule.defaulted, rule.alias, rule.may_end_array};
}

template <class T, std::size_t... I> constexpr auto make_member_infos(std::index_sequence<I...>) {
    using Ms = members_of<T>;
    return std::array<MemberInfo, sizeof...(I)>{member_info<T, boost::mp11::mp_at_c<Ms, I>>()...};
}

template <class T> inline constexpr std::size_t member_count_v = boost::mp11::mp_size<members_of<T>>::value;

template <class T>
inline constexpr auto member_infos_v = make_member_infos<T>(std::make_index_sequence<member_count_v<T>>{});

// Runs f(member reference) for the member with the given declaration index.
template <class T, class F> void with_member(T& record, std::size_t index, F&& f) {
    if constexpr (member_count_v < T >> 0) {
        boost::mp11::mp_with_index<member_count_v<T>>(index, [&](auto I) {
            using D = boost::mp11::mp_at_c<members_of<T>, decltype(I)::value>;
            f(record.*D::pointer);
        });
    }
}

// ---- per-type glue --------------------------------------------------------------

// The bounds of one member, by its name.
struct MemberBounds {
    AmountKind amount = AmountKind::money;
    TextKind text = TextKind::free;
};

// `kind`: the bounds of the member being read, handed down through optionals,
// sequences and maps; each record member takes its own.
template <class T> void read_json(ValueRef v, T& out, MemberBounds kind = {}) {
    if constexpr (std::is_same_v<T, std::string>) {
        read_string(v, out, kind.text);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = read_bool(v);
    } else if constexpr (is_integer_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(
                read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), number_type_name<T>()));
        } else {
            out = static_cast<T>(read_unsigned(v, std::numeric_limits<T>::max(), number_type_name<T>()));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(read_double(v, number_type_name<T>(), kind.amount));
    } else if constexpr (is_three_state_v<T>) {
        out.emplace();  // present: the inner optional tells null from a value
        read_json(v, *out, kind);
    } else if constexpr (is_optional_v<T>) {
        if (is_null(v)) {
            out.reset();
        } else {
            out.emplace();
            read_json(v, *out, kind);
        }
    } else if constexpr (is_vector_v<T>) {
        out.clear();
        read_sequence(v, [&](ValueRef element) {
            out.emplace_back();
            read_json(element, out.back(), kind);
        });
    } else if constexpr (is_string_map_v<T>) {
        out.clear();
        read_map(v, [&](std::string_view key, ValueRef entry) {
            typename T::mapped_type value{};
            read_json(entry, value, kind);
            out.insert_or_assign(std::string(key), std::move(value));  // a repeated key keeps the last value
        });
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        read_generic(v, out);
    } else if constexpr (Record<T>) {
        read_record(
            v, mervane_record_name(static_cast<const T*>(nullptr)), member_infos_v<T>,
            [&](std::size_t index, ValueRef member) {
                if constexpr (member_count_v < T >> 0) {
                    boost::mp11::mp_with_index<member_count_v<T>>(index, [&](auto I) {
                        using D = boost::mp11::mp_at_c<members_of<T>, decltype(I)::value>;
                        constexpr MemberBounds member_kind{member_amount_kind(D::name), member_text_kind(D::name)};
                        read_json(member, out.*D::pointer, member_kind);
                    });
                }
            });
    } else {
        static_assert(always_false_v<T>, "type is not readable from JSON; declare records with MERVANE_RECORD");
    }
}

template <class T> void read_query_value(std::string_view raw, T& out, QueryRule rule) {
    if constexpr (std::is_same_v<T, std::string>) {
        out = query_text(raw);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = parse_query_bool(query_text(raw));
    } else if constexpr (is_integer_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(parse_query_signed(query_number_text(raw, rule.plus_is_space),
                                                    std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        } else {
            out = static_cast<T>(
                parse_query_unsigned(query_number_text(raw, rule.plus_is_space), std::numeric_limits<T>::max()));
        }
    } else if constexpr (std::is_same_v<T, float>) {
        out = parse_query_float(query_number_text(raw, rule.plus_is_space));
    } else if constexpr (std::is_same_v<T, double>) {
        out = parse_query_double(query_number_text(raw, rule.plus_is_space));
    } else if constexpr (is_optional_v<T>) {
        out.emplace();
        read_query_value(raw, *out, rule);
    } else {
        static_assert(always_false_v<T>, "query records take texts, flags, numbers and optionals of them");
    }
}

template <class T> void write_value(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        write_string(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (is_integer_v<T>) {
        char buf[24];
        auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
        out.append(buf, end);
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        write_number(out, value);
    } else if constexpr (is_optional_v<T>) {
        if (value) {
            write_value(out, *value);
        } else {
            out += "null";
        }
    } else if constexpr (is_vector_v<T>) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            write_value(out, element);
        }
        out += ']';
    } else if constexpr (is_string_map_v<T>) {
        out += '{';  // std::map<std::string, ...> iterates in byte order of the keys
        bool first = true;
        for (const auto& [key, element] : value) {
            if (!first) out += ',';
            first = false;
            write_string(out, key);
            out += ':';
            write_value(out, element);
        }
        out += '}';
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        write_json(out, value);
    } else if constexpr (Record<T>) {
        out += '{';
        bool first = true;
        boost::mp11::mp_for_each<members_of<T>>([&](auto D) {
            if (!first) out += ',';
            first = false;
            out += '"';
            out += D.name;  // member names are identifiers: nothing to escape
            out += "\":";
            write_value(out, value.*D.pointer);
        });
        out += '}';
    } else {
        static_assert(always_false_v<T>, "type is not writable as JSON; declare records with MERVANE_RECORD");
    }
}

}  // namespace json_detail

template <class T> T decode_json(std::string_view body, DecodeOptions options) {
    json_detail::ParsedDocument doc = json_detail::parse_body(body);
    if (options.bound_figures) doc.bound_figures();
    T out{};
    json_detail::read_json(doc.root(), out);
    doc.finish();
    return out;
}

template <class T> T decode_value(const boost::json::value& value, DecodeOptions options) {
    json_detail::ParsedDocument doc = json_detail::from_value(value);
    if (options.bound_figures) doc.bound_figures();
    T out{};
    json_detail::read_json(doc.root(), out);
    return out;
}

template <class T> T decode_query(std::string_view raw_query) {
    static_assert(json_detail::Record<T>, "query strings are read into records");
    constexpr QueryRule rule = json_detail::query_rule<T>();
    T out{};
    json_detail::read_query_record(
        raw_query, json_detail::member_infos_v<T>, [&](std::size_t index, std::string_view raw) {
            json_detail::with_member(out, index, [&](auto& field) { json_detail::read_query_value(raw, field, rule); });
        });
    return out;
}

template <class T> std::string encode_json(const T& value) {
    std::string out;
    json_detail::write_value(out, value);
    return out;
}

}  // namespace mervane::core
