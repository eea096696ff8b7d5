// The body and query readers over arbitrary bytes: every input either reads
// or is refused with a client answer (AppError, or the extractors' plain
// Rejection). Anything else thrown, and any crash or undefined behaviour the
// sanitizers see, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/list_query.hpp"
#include "platform/http/error_response.hpp"
#include "platform/http/json_io.hpp"
#include "stock/adjustments/dto.hpp"

namespace {

using namespace mervane;

// Every kind of member the decoder knows, in one record: texts, flags, the
// integer widths, money and quantity figures (bounded by name), three-state
// members, lists, maps, nested records and generic values.
struct FuzzLine {
    std::string product_id;
    double quantity = 0;
    std::optional<double> unit_price;
    std::optional<std::string> lot_serial;
    std::optional<std::uint8_t> discount_pct;
    std::optional<std::optional<std::string>> note;
};
MERVANE_RECORD(FuzzLine, (product_id, quantity, unit_price, lot_serial, discount_pct, note))

struct FuzzBody {
    std::string code;
    std::optional<bool> confirm;
    std::int64_t date = 0;
    std::optional<std::int32_t> count;
    std::optional<std::uint64_t> limit;
    std::optional<float> rate;
    std::optional<double> amount;
    std::vector<FuzzLine> lines;
    std::map<std::string, std::int16_t> tags;
    std::optional<boost::json::value> extra;
};
MERVANE_RECORD(FuzzBody, (code, confirm, date, count, limit, rate, amount, lines, tags, extra))

struct FuzzQuery {
    std::optional<std::int64_t> page;
    std::optional<std::uint32_t> limit;
    std::optional<std::int8_t> level;
    std::optional<std::string> search;
    std::optional<bool> all;
    std::optional<double> rate;
    std::optional<float> share;
    std::string tax_code;
};
MERVANE_RECORD(FuzzQuery, (page, limit, level, search, all, rate, share, tax_code))

http::Request json_request(std::string_view body) {
    http::Request req;
    req.method = "POST";
    req.path = "/api/fuzz";
    req.target = req.path;
    req.headers.push_back({"Content-Type", "application/json"});
    req.body.assign(body);
    return req;
}

http::Request query_request(std::string_view query) {
    http::Request req;
    req.method = "GET";
    req.query.assign(query);
    req.path = "/api/fuzz";
    req.target = req.path + "?" + req.query;
    return req;
}

template <class T> void read_body(std::string_view bytes) {
    const auto req = json_request(bytes);
    const T value = http::json_body<T>(req);
    // What was read writes back as JSON that reads again.
    (void)core::decode_json<T>(core::encode_json(value));
}

void read_generic_then_record(std::string_view bytes) {
    const auto req = json_request(bytes);
    const boost::json::value value = http::json_value_body(req);
    (void)http::decode_body_value<FuzzBody>(value, "Dữ liệu không hợp lệ: ");
    (void)http::decode_body_value<handlers::stock_adjustments_api::CreateAdjustmentRequest>(value,
                                                                                            "Dữ liệu không hợp lệ: ");
}

template <class T> void read_query(std::string_view bytes) { (void)http::query_params<T>(query_request(bytes)); }

void run(std::string_view bytes) {
    if (bytes.empty()) return;
    const unsigned char mode = static_cast<unsigned char>(bytes.front()) % 6;
    bytes.remove_prefix(1);
    switch (mode) {
        case 0: read_body<FuzzBody>(bytes); break;
        case 1: read_body<handlers::stock_adjustments_api::CreateAdjustmentRequest>(bytes); break;
        case 2: read_generic_then_record(bytes); break;
        case 3: read_query<FuzzQuery>(bytes); break;
        case 4: read_query<core::MasterListQuery>(bytes); break;
        default: read_query<handlers::stock_adjustments_api::AdjustmentListQuery>(bytes); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const core::AppError&) {
    } catch (const http::Rejection&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception from a reader: %s\n", e.what());
        std::abort();
    }
    return 0;
}
