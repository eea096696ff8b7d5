#pragma once
// The pieces of an audit summary: action labels found in a path, the
// reference of a record, the amount suffix, and the facts read from a JSON
// answer. Pure functions.
#include <optional>
#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace mervane::audit {

// A record's readable reference and amount, read before or after a change.
struct RecordSnapshot {
    std::optional<std::string> doc;
    std::optional<double> amt;
};

// What a handler's JSON answer says about the record it made or touched.
struct ResponseFacts {
    std::optional<std::string> id;
    std::optional<std::string> doc_no;
    std::optional<double> total;
};

// The label of the last "/"-separated piece of `rest` that is an action
// keyword ("requests/01H/approve" -> "Duyệt yêu cầu mở khoá"); none without one.
std::optional<std::string_view> audit_action_label(std::string_view rest);

// "<label> <reference trimmed>", or the label alone for an absent or blank reference.
std::string entity_ref_text(std::string_view label, const std::optional<std::string>& ref);

// "<text> (<amount>đ)" when |amount| >= 0.5, else the text unchanged.
std::string with_amount_suffix(std::string text, std::optional<double> amount);

// The member's text when `value` is an object whose member `name` is a string.
std::optional<std::string> json_text_field(const boost::json::value& value, std::string_view name);

// Read from the "data" object when there is one, else from the top level.
ResponseFacts extract_response_facts(const boost::json::value& value);

// "thêm C, cập nhật U, bỏ qua S, lỗi F" from data.created/updated/skipped/failed;
// anything but a non-negative integer counts 0.
std::string import_summary(const boost::json::value& response);

}  // namespace mervane::audit
