// Writing JSON text: strings, numbers and generic values.
#include "platform/core/json_codec.hpp"
#include "platform/core/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace mervane::core {

namespace {

// The shortest text that reads back as the same number. Integral values keep
// ".0" so a client sees a number of the float kind (1.0, -0.0); very large and
// very small magnitudes switch to exponent form (1e16, 1e-7). The thresholds
// are those of the float width: 16 and -5 digits for double, 13 and -6 for float.
template <class F> void write_shortest(std::string& out, F value, int max_fixed, int min_small) {
    if (!std::isfinite(value)) {
        out += "null";  // JSON has no infinities or NaN
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buf[64];
    // Whole numbers below 2^digits (every one of them exact, its neighbours
    // at most one apart) have their integer digits as the shortest text that
    // reads back: printed as an integer, they skip the digit juggling below.
    // Report answers are mostly such amounts and quantities.
    constexpr F whole_limit = static_cast<F>(std::int64_t{1} << std::numeric_limits<F>::digits);
    if (std::fabs(value) < whole_limit && value == std::trunc(value)) {
        auto whole = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
        out.append(buf, static_cast<std::size_t>(whole.ptr - buf));
        out += ".0";
        return;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    char digits[32];
    int length = 0;
    for (char c : sci.substr(0, e))
        if (c != '.') digits[length++] = c;
    int exp10 = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

    int kk = exp10 + 1;   // value = 0.digits * 10^kk
    int k = kk - length;  // exponent of the last digit
    std::string_view d(digits, static_cast<std::size_t>(length));
    if (k >= 0 && kk <= max_fixed) {
        out += d;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_fixed) {
        out += d.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += d.substr(static_cast<std::size_t>(kk));
    } else if (kk > min_small && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d;
    } else {
        out += d.front();
        if (length > 1) {
            out += '.';
            out += d.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

void write_generic(std::string& out, const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: out += "null"; break;
        case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case boost::json::kind::int64: json_detail::write_value(out, v.get_int64()); break;
        case boost::json::kind::uint64: json_detail::write_value(out, v.get_uint64()); break;
        case boost::json::kind::double_: json_detail::write_number(out, v.get_double()); break;
        case boost::json::kind::string: {
            const auto& s = v.get_string();
            json_detail::write_string(out, std::string_view(s.data(), s.size()));
            break;
        }
        case boost::json::kind::array: {
            out += '[';
            bool first = true;
            for (const boost::json::value& e : v.get_array()) {
                if (!first) out += ',';
                first = false;
                write_generic(out, e);
            }
            out += ']';
            break;
        }
        case boost::json::kind::object: {
            // Members built at run time have no declared order: answers list
            // them by name, byte for byte.
            std::vector<const boost::json::key_value_pair*> members;
            members.reserve(v.get_object().size());
            for (const auto& kv : v.get_object()) members.push_back(&kv);
            auto name = [](const boost::json::key_value_pair* kv) {
                return std::string_view(kv->key().data(), kv->key().size());
            };
            std::sort(members.begin(), members.end(), [&](auto* a, auto* b) { return name(a) < name(b); });
            out += '{';
            bool first = true;
            for (const auto* kv : members) {
                if (!first) out += ',';
                first = false;
                json_detail::write_string(out, name(kv));
                out += ':';
                write_generic(out, kv->value());
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

void write_json(std::string& out, const boost::json::value& v) { write_generic(out, v); }

namespace json_detail {

void write_string(std::string& out, std::string_view text) { append_json_string(out, text); }

void write_number(std::string& out, double value) { write_shortest(out, value, 16, -5); }
void write_number(std::string& out, float value) { write_shortest(out, value, 13, -6); }

}  // namespace json_detail

}  // namespace mervane::core
