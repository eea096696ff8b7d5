/*
 * Pins the statuses and texts with which the body and query extractors refuse a request, and the
 * member order of the JSON answers. Requests are built by hand and passed straight to the
 * extractors; answer_of turns what they throw into the Response a client would get. The typed and
 * the generic body reader share their 415, 413 and syntax refusals but part ways over a repeated
 * key.
 */
#include "platform/http/json_io.hpp"

#include <gtest/gtest.h>

#include "platform/core/list_query.hpp"

namespace mervane::http {
namespace {

struct LineInput {
    std::string product_id;
    double qty = 0;
};
MERVANE_RECORD(LineInput, (product_id, qty))

struct CreateThingRequest {
    std::string code;
    std::optional<std::string> name;
    std::vector<LineInput> lines;
};
MERVANE_RECORD(CreateThingRequest, (code, name, lines))

Request json_request(std::string body, std::string content_type = "application/json") {
    Request r;
    r.method = "POST";
    r.headers.push_back({"Content-Type", std::move(content_type)});
    r.body = std::move(body);
    return r;
}

// The empty Response is reached only when decoding throws nothing, so a body accepted by mistake
// fails the caller's text check.
Response refusal_of(const Request& r) {
    return answer_of([&] {
        json_body<CreateThingRequest>(r);
        return Response{};
    });
}

TEST(JsonBody, RefusalsArePlainTextWithTheirStatus) {
    struct Case {
        Request req;
        int status;
        std::string body_prefix;
    };
    Request too_large = json_request("{}");
    // The body itself is tiny; this state alone brings the 413, just as the listener marks a body
    // it left unread.
    too_large.body_state = BodyState::TooLarge;
    std::vector<Case> cases = {
        {json_request("{}", "text/plain"), 415, "Expected request with `Content-Type: application/json`"},
        {too_large, 413, "Failed to buffer the request body: length limit exceeded"},
        {json_request("{\"code\":"), 400, "Failed to parse the request body as JSON: "},
        {json_request("{\"lines\":[]}"), 422,
         "Failed to deserialize the JSON body into the target type: missing field `code`"},
        {json_request(R"({"code":"A","lines":[{"product_id":"P","qty":"x"}]})"), 422,
         "Failed to deserialize the JSON body into the target type: lines[0].qty: invalid type: string \"x\", expected "
         "f64"},
        {json_request(R"({"code":"A","code":"B","lines":[]})"), 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `code`"},
    };
    Request no_type;
    no_type.body = "{}";
    cases.push_back({no_type, 415, "Expected request with `Content-Type: application/json`"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.body_prefix);
        auto r = refusal_of(c.req);
        EXPECT_EQ(r.status, c.status);
        // Only the prefix is compared, which leaves the parser's own reason after a syntax prefix
        // free to vary.
        EXPECT_EQ(r.body.substr(0, c.body_prefix.size()), c.body_prefix) << r.body;
        EXPECT_EQ(r.header("content-type").value_or(""), "text/plain; charset=utf-8");
    }
}

TEST(JsonBody, AcceptsJsonSubtypesAndDecodes) {
    // A line may also come as an array, its values taken in member order: `["P1",2.5]` gives
    // product_id P1 and qty 2.5.
    auto ok = json_body<CreateThingRequest>(
        json_request(R"({"code":"K1","lines":[["P1",2.5]]})", "application/vnd.x+json; charset=utf-8"));
    EXPECT_EQ(ok.code, "K1");
    // An optional member may be left out, while a missing `code` is a 422.
    EXPECT_FALSE(ok.name);
    ASSERT_EQ(ok.lines.size(), 1u);
    EXPECT_EQ(ok.lines[0].qty, 2.5);
}

TEST(JsonValueBody, SameRefusalsAndTheLastOfARepeatedKey) {
    Request too_large = json_request("{}");
    too_large.body_state = BodyState::TooLarge;
    // 129 levels, one past the 128 allowed; the brackets balance, so depth alone causes the
    // refusal.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const std::pair<Request, std::pair<int, std::string>> cases[] = {
        {json_request("{}", "text/plain"), {415, "Expected request with `Content-Type: application/json`"}},
        {too_large, {413, "Failed to buffer the request body: length limit exceeded"}},
        {json_request("{\"code\":"), {400, "Failed to parse the request body as JSON: "}},
        {json_request(deep), {400, "Failed to parse the request body as JSON: "}},
    };
    for (const auto& [req, want] : cases) {
        // Captured under a name of its own: clang 14 (the linter's) cannot capture a structured binding.
        auto r = answer_of([&request = req] {
            json_value_body(request);
            return Response{};
        });
        EXPECT_EQ(r.status, want.first);
        EXPECT_EQ(r.body.substr(0, want.second.size()), want.second) << r.body;
    }
    // json_body answers 422 for a repeated key; here the last one wins, so `paid` is 2.
    const auto v = json_value_body(json_request(R"({"paid":1,"paid":2,"items":[{"q":"2"}]})"));
    EXPECT_EQ(v.as_object().at("paid").as_int64(), 2);
    EXPECT_EQ(v.as_object().at("items").as_array().at(0).as_object().at("q").as_string(), "2");
    // Exactly 128 levels still pass, which fixes the limit from the other side.
    EXPECT_NO_THROW(json_value_body(json_request(std::string(128, '[') + std::string(128, ']'))));
}

TEST(QueryParams, RefusalNamesTheReason) {
    Request r;
    r.query = "page=1&page=2";
    auto res = answer_of([&] {
        query_params<core::MasterListQuery>(r);
        return Response{};
    });
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "Failed to deserialize query string: duplicate field `page`");
}

TEST(JsonAnswers, RecordsInDeclarationOrderGenericValuesSorted) {
    // qty 1 is written as 1.0 because the member is a double, and the absent name becomes null
    // rather than being dropped.
    CreateThingRequest t{"K", std::nullopt, {{"P", 1}}};
    EXPECT_EQ(json_response(t).body, R"({"code":"K","name":null,"lines":[{"product_id":"P","qty":1.0}]})");
    boost::json::object o;
    o["zeta"] = 1;
    o["alpha"] = boost::json::object{{"b", 2}, {"a", "ấ"}};
    // Both levels were filled out of order, so insertion order would fail here.
    EXPECT_EQ(json_value_response(o).body, R"({"alpha":{"a":"ấ","b":2},"zeta":1})");
}

}  // namespace
}  // namespace mervane::http
