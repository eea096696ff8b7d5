/*
 * Turns paths and JSON answers into the short Vietnamese pieces an audit summary is assembled
 * from. Lookups run over constant tables: an exact match of a path piece to a label, and two
 * ordered key lists in which an earlier key outranks a later one. Nothing is kept between calls,
 * and input of an unexpected shape gives an empty optional, a zero count or the plain text instead
 * of an error. Returned labels are views into the constant table, so they stay valid for the whole
 * run.
 */
#include "people/audit/audit_text.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::audit {
namespace {

// A path piece must equal the keyword exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kActionLabels{{
    {"deny", "Từ chối yêu cầu mở khoá"},
    {"lock", "Khoá kỳ"},
    {"stop", "Tắt"},
    {"image", "Tải ảnh"},
    {"units", "Đổi đơn vị quy đổi"},
    {"start", "Bật"},
    {"refund", "Hoàn cọc"},
    {"unlock", "Mở khoá kỳ"},
    {"backup", "Sao lưu dữ liệu"},
    {"rename", "Đổi số chứng từ"},
    {"import", "Nhập Excel"},
    {"convert", "Chuyển thành đơn bán"},
    {"approve", "Duyệt yêu cầu mở khoá"},
    {"restore", "Khôi phục dữ liệu"},
    {"install", "Cài"},
    {"requests", "Gửi yêu cầu mở khoá"},
    {"register", "Tạo tài khoản chủ"},
    {"uninstall", "Gỡ"},
    {"rename-lot", "Đổi số lô"},
    {"rename-code", "Đổi mã"},
    {"recover-owner", "Lấy lại mật khẩu chủ"},
    {"reset-password", "Đặt lại mật khẩu"},
    {"change-password", "Đổi mật khẩu"},
    {"recalculate-cost", "Tính lại giá vốn"},
    {"recompute-cost-vat-flag", "Tính lại giá vốn"},
    {"recompute-inventory-cost", "Tính lại giá vốn"},
    {"setup-from-cloud", "Tạo tài khoản chủ từ tài khoản Mervane"},
    {"confirm-warehouse", "Xác nhận xuất kho"},
    {"unconfirm-warehouse", "Huỷ xác nhận xuất kho"},
}};

// Order is rank: the first key holding a string wins. The specific document numbers stand before
// code, key and name, so an answer with both code "C" and order_no "BH001" is referred to as
// BH001.
constexpr std::array<std::string_view, 14> kDocNoKeys{
    "order_no",   "receipt_no",  "payment_no", "return_no", "transfer_no", "quote_no", "deposit_no",
    "netting_no", "disposal_no", "adjust_no",  "sale_no",   "code",        "key",      "name"};
constexpr std::array<std::string_view, 5> kTotalKeys{"total", "amount", "paid_amount", "netted_amount", "total_cost"};

std::optional<std::string_view> keyword_label(std::string_view piece) {
    // No keyword appears twice, so the order of the table does not affect the result.
    for (auto& [k, label] : kActionLabels)
        if (k == piece) return label;
    return std::nullopt;
}

// Boost.JSON keeps signed, unsigned and floating numbers as separate kinds, so all three are
// tried. A quoted number such as "12" is a string and gives none. Integers beyond 2^53 may be
// rounded by the cast.
std::optional<double> number_of(const boost::json::value& v) {
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    if (v.is_double()) return v.get_double();
    return std::nullopt;
}

std::string count_at(const boost::json::object* data, std::string_view key) {
    if (!data) return "0";
    auto* v = data->if_contains(key);
    if (!v) return "0";
    if (v->is_uint64()) return std::to_string(v->get_uint64());
    // The parser stores integers that fit as int64, so parsed counts normally come through here;
    // the sign test makes -1 count 0.
    if (v->is_int64() && v->get_int64() >= 0) return std::to_string(v->get_int64());
    return "0";
}

}  // namespace

std::optional<std::string_view> audit_action_label(std::string_view rest) {
    // From the last piece to the first, empty pieces included: the deepest
    // keyword names the action ("requests/<id>/approve" approves).
    std::vector<std::string_view> pieces;
    // Each turn cuts one piece. The last one is pushed before the break, so an empty rest still
    // gives one empty piece, and "restore/" gives "restore" and "".
    for (std::size_t start = 0;;) {
        auto slash = rest.find('/', start);
        pieces.push_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (auto label = keyword_label(*it)) return label;
    return std::nullopt;
}

std::string entity_ref_text(std::string_view label, const std::optional<std::string>& ref) {
    if (ref) {
        auto t = core::trim_unicode_space(*ref);
        if (!t.empty()) return fmt::format("{} {}", label, t);
    }
    return std::string(label);
}

std::string with_amount_suffix(std::string text, std::optional<double> amount) {
    // NaN fails the comparison and gets no suffix. The test uses the magnitude but the text keeps
    // the sign: -2500 gives "(-2.500đ)".
    if (amount && std::fabs(*amount) >= 0.5) return fmt::format("{} ({}đ)", text, core::format_amount(*amount));
    return text;
}

std::optional<std::string> json_text_field(const boost::json::value& value, std::string_view name) {
    if (auto* o = value.if_object())
        if (auto* m = o->if_contains(name); m && m->is_string()) return std::string(m->get_string());
    return std::nullopt;
}

ResponseFacts extract_response_facts(const boost::json::value& value) {
    const boost::json::value* base = &value;
    // An array or scalar under "data" leaves base at the top level, so an answer with a data array
    // and a top-level id still yields that id.
    if (auto* o = value.if_object())
        if (auto* d = o->if_contains("data"); d && d->is_object()) base = d;
    ResponseFacts f;
    auto* obj = base->if_object();
    if (!obj) return f;
    f.id = json_text_field(*base, "id");
    // A member of another type is passed over, but an empty string is still a string and ends the
    // search.
    for (auto k : kDocNoKeys)
        if (auto t = json_text_field(*base, k)) {
            f.doc_no = std::move(t);
            break;
        }
    // A non-number does not stop the search: total "12" with amount -3 gives -3.
    for (auto k : kTotalKeys)
        if (auto* m = obj->if_contains(k))
            if (auto n = number_of(*m)) {
                f.total = n;
                break;
            }
    return f;
}

std::string import_summary(const boost::json::value& response) {
    // Counts have no fallback to the top level: without a data object this stays null and all four
    // read 0.
    const boost::json::object* data = nullptr;
    if (auto* o = response.if_object())
        if (auto* d = o->if_contains("data")) data = d->if_object();
    return fmt::format("thêm {}, cập nhật {}, bỏ qua {}, lỗi {}", count_at(data, "created"), count_at(data, "updated"),
                       count_at(data, "skipped"), count_at(data, "failed"));
}

}  // namespace mervane::audit
