// What the relay may send and what the client answers: the strict readers of
// the welcome and the request, the answer's exact JSON, and one relayed
// request run against a small service.
#include <gtest/gtest.h>

#include "ops/tunnel/relay_forward.hpp"
#include "ops/tunnel/relay_protocol.hpp"
#include "platform/http/own_names.hpp"
#include "platform/http/router.hpp"
#include "platform/http/service.hpp"

namespace mervane::tunnel {
namespace {

// The rows show what the reader tolerates: members in either order, unknown members, surrounding
// white space and any string as type. Missing, null, wrongly typed or repeated members are
// refused, as are text after the object and the array form of the record.
TEST(RelayProtocol, WelcomeForms) {
    struct Case {
        std::string text;
        // Empty means the text must be refused.
        std::optional<std::string> tunnel_id;
    };
    const Case cases[] = {
        {R"({"type":"welcome","tunnel_id":"abc"})", "abc"},
        {R"(  {"tunnel_id":"x1","type":"error","extra":[1,2]})", "x1"},
        {"{\"type\":\"w\",\"tunnel_id\":\"q\"}\n\t ", "q"},
        {"{}", std::nullopt},
        {R"({"type":"welcome"})", std::nullopt},
        {R"({"type":"welcome","tunnel_id":42})", std::nullopt},
        {R"({"type":null,"tunnel_id":"a"})", std::nullopt},
        {R"({"type":"w","tunnel_id":"a","tunnel_id":"b"})", std::nullopt},
        {R"({"type":"w","tunnel_id":"a"} x)", std::nullopt},
        {R"({"type":"w","tunnel_id":"a"}{})", std::nullopt},
        {R"(["w","a"])", std::nullopt},
        {R"("abc")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto w = decode_welcome(c.text);
        if (c.tunnel_id) {
            // ASSERT leaves the test here on failure, before the empty optional would be
            // dereferenced.
            ASSERT_TRUE(w) << c.text;
            EXPECT_EQ(w->tunnel_id, *c.tunnel_id) << c.text;
        } else {
            EXPECT_FALSE(w) << c.text;
        }
    }
}

// Refusals come from three places: the object check, the record reader, and the pair and base64
// checks in decode_request. Most rows have one defect, so a row that starts to pass points at the
// rule that was loosened.
TEST(RelayProtocol, RequestsThatAreRefused) {
    const std::string ok = R"({"id":"1","method":"GET","uri":"/api/health","headers":[["a","b"]],"body":""})";
    // The well-formed message must pass first; otherwise the refusals below could all come from a
    // reader that accepts nothing.
    ASSERT_TRUE(decode_request(ok));
    const char* refused[] = {
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":"YQ"})",    // no padding
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":"YR=="})",  // leftover bits
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":"Y==="})",
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":"YQ==YQ=="})",  // padding inside
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":"YQ-_"})",      // URL alphabet
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":"YW Jj"})",
        R"({"id":"1","method":"GET","uri":"/","headers":[["a","b","c"]],"body":""})",
        R"({"id":"1","method":"GET","uri":"/","headers":[["a"]],"body":""})",
        R"({"id":"1","method":"GET","uri":"/","headers":[["a",1]],"body":""})",
        R"({"id":"1","method":"GET","uri":"/","headers":{"a":"b"},"body":""})",
        R"({"id":"1","method":"GET","uri":"/","headers":[]})",
        R"({"id":1,"method":"GET","uri":"/","headers":[],"body":""})",
        R"({"id":"1","id":"2","method":"GET","uri":"/","headers":[],"body":""})",
        R"({"id":"1","method":"GET","uri":"/","headers":[],"body":""} trailing)",
        R"(["1","GET","/",[],""])",
        "not json",
    };
    for (const char* text : refused) EXPECT_FALSE(decode_request(text)) << text;

    // Accepted although unusual: an empty id, an unknown member, and two header names that differ
    // only in case and must both survive in order.
    auto r = decode_request(R"({"id":"","method":"PATCH","uri":"/x?y=1","headers":[["Set","1"],["set","2"]],)"
                            R"("body":"AP8=","other":true})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, "");
    EXPECT_EQ(r->method, "PATCH");
    // The length is given because the data starts with a zero byte, at which a plain literal would
    // end. "AP8=" decodes to 00 ff.
    EXPECT_EQ(r->body, std::string("\x00\xff", 2));
    ASSERT_EQ(r->headers.size(), 2u);
    EXPECT_EQ(r->headers[1].first, "set");
}

// Matching is case-sensitive, so "post" becomes GET just like TRACE or the empty text.
TEST(RelayProtocol, MethodMapping) {
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "GET"},       {"POST", "POST"}, {"PUT", "PUT"},         {"PATCH", "PATCH"},
        {"DELETE", "DELETE"}, {"HEAD", "HEAD"}, {"OPTIONS", "OPTIONS"}, {"post", "GET"},
        {"get", "GET"},       {"TRACE", "GET"}, {"CONNECT", "GET"},     {"", "GET"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(relayed_method(in), out) << in;
}

// Lengths 0 to 4 cover each remainder after division by three, and so no, one and two "=". The
// bytes fb ff bf split into 62, 63, 62, 63 and so reach the last two characters of the alphabet.
TEST(RelayProtocol, Base64BothWays) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(base64_encode(raw), text);
        EXPECT_EQ(base64_decode(text), raw) << text;
    }
}

// Compares the whole text, so a changed member order or an added space fails the test.
TEST(RelayProtocol, ResponseMembersInOrderCompact) {
    // Covers a repeated name kept as two pairs, a quote that must be escaped, and "hi" as "aGk=".
    WsResponse r{"r-1", 201, {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"x", "q\"uote"}}, "hi"};
    EXPECT_EQ(encode_response(r),
              R"({"id":"r-1","status":201,"headers":[["set-cookie","a=1"],["set-cookie","b=2"],["x","q\"uote"]],)"
              R"("body":"aGk="})");
    // Empty headers and an empty body are still written, as [] and "", not left out.
    EXPECT_EQ(encode_response(WsResponse{"", 204, {}, ""}), R"({"id":"","status":204,"headers":[],"body":""})");
}

// A service whose one route shows what reached it.
struct EchoService {
    // The handler writes the request it received into its answer's body, so tests can compare text
    // to see what the forwarding changed. The last argument of add is the route's body limit, 8
    // bytes here: "abc" gets through and nine bytes do not.
    EchoService() {
        http::Router r;
        r.add(
            "/echo", "POST",
            [](http::Request& req) {
                http::Response res;
                // An unusual status that shows the route itself ran, as opposed to the 502 and 421
                // given without it.
                res.status = 207;
                std::string seen = req.method + " " + req.target + " relayed=" + (req.relayed ? "yes" : "no") +
                                   " peer=" + req.remote_addr + " body=" + req.body +
                                   " state=" + std::to_string(static_cast<int>(req.body_state)) + "\n";
                for (const auto& h : req.headers) seen += h.name + ": " + h.value + "\n";
                res.body = seen;
                res.add_header("Set-Cookie", "a=1");
                res.add_header("Set-Cookie", "b=2");
                // The file name has letters outside ASCII, so relay_answer has to blank this
                // value.
                res.add_header("Content-Disposition", "attachment; filename=\"Hóa đơn.pdf\"");
                return res;
            },
            8);
        svc = std::make_unique<http::Service>(std::move(r), http::LayerSlots{});
    }
    std::unique_ptr<http::Service> svc;
};

// The peer address, public name and port that the expected texts below repeat; changing one here
// means changing them there.
const RelayedTo kTo{"203.0.113.9", "t1.relay.test", 44000};

// The host is in mixed case and must still match kTo. The forwarding headers claim loopback, and
// none of them may reach the route or replace the peer address.
TEST(RelayForward, WhatReachesTheServiceAndWhatComesBack) {
    EchoService echo;
    WsRequest in{"q1",
                 "POST",
                 "/echo?x=1",
                 {{"Host", "T1.Relay.Test"},
                  {"Content-Length", "999"},
                  {"Transfer-Encoding", "chunked"},
                  {"X-Forwarded-For", "127.0.0.1"},
                  {"X-Real-IP", "127.0.0.1"},
                  {"Forwarded", "for=127.0.0.1"},
                  {"CF-Connecting-IP", "127.0.0.1"},
                  {"cf-ray", "1"},
                  {"X-Forwarded-Proto", "http"},
                  {"Authorization", "Bearer t"},
                  {"x-a", "1"},
                  {"x-a", "2"}},
                 "abc"};
    auto out = forward_tunnel_request(*echo.svc, in, kTo);
    EXPECT_EQ(out.id, "q1");
    EXPECT_EQ(out.status, 207);
    // What is left of twelve headers: Authorization with its spelling and both x-a pairs in order,
    // followed by the host and the default accept that the forwarding appends. The false
    // Content-Length of 999 is gone and the body is intact.
    EXPECT_EQ(out.body, "POST /echo?x=1 relayed=yes peer=203.0.113.9 body=abc state=0\n"
                        "Authorization: Bearer t\nx-a: 1\nx-a: 2\nhost: 127.0.0.1:44000\naccept: */*\n");
    // Names in lower case, repeats kept, a value outside visible ASCII blank.
    std::vector<std::pair<std::string, std::string>> want = {
        {"set-cookie", "a=1"},
        {"set-cookie", "b=2"},
        {"content-disposition", ""},
        {"access-control-allow-origin", "*"},
        {"vary", "origin, access-control-request-method, access-control-request-headers"}};
    // The route set three headers; the last two are added by the service around it, so this list
    // also depends on the service's own behaviour.
    EXPECT_EQ(out.headers, want);

    // Over the route's limit: the route sees the plain refusal state, not the bytes.
    in.body = "123456789";
    in.headers = {{"accept", "text/plain"}, {"host", "t1.relay.test"}};
    out = forward_tunnel_request(*echo.svc, in, kTo);
    // Looks for this part only. "body=" is followed directly by the state, which shows that the
    // route got no bytes.
    EXPECT_EQ(out.body.find("body= state=1\naccept: text/plain\nhost: 127.0.0.1:44000\n") != std::string::npos, true)
        << out.body;
}

// None of these requests carries a host header, yet the answer is 502 and not 421: target and
// header syntax are checked before the host name. Row "f" holds a line break that would otherwise
// start a second header.
TEST(RelayForward, RefusedTargetsAndHeadersAnswer502) {
    EchoService echo;
    struct Case {
        WsRequest in;
        std::string body;
    };
    const Case cases[] = {
        {{"a", "GET", "api/health", {}, ""}, "Local server error: refused target \"api/health\""},
        {{"b", "GET", "", {}, ""}, "Local server error: refused target \"\""},
        {{"c", "GET", "/a b", {}, ""}, "Local server error: refused target \"/a b\""},
        {{"d", "GET", "/echo", {{"bad name", "v"}}, ""}, "Local server error: invalid header name \"bad name\""},
        {{"e", "GET", "/echo", {{"", "v"}}, ""}, "Local server error: invalid header name \"\""},
        {{"f", "GET", "/echo", {{"x", "a\r\nx-b: c"}}, ""}, "Local server error: invalid value of header \"x\""},
    };
    for (const auto& c : cases) {
        auto out = forward_tunnel_request(*echo.svc, c.in, kTo);
        // The id must come back on failures too, since it is what ties an answer to its request.
        EXPECT_EQ(out.id, c.in.id);
        EXPECT_EQ(out.status, 502);
        EXPECT_EQ(out.headers, (std::vector<std::pair<std::string, std::string>>{{"content-type", "text/plain"}}));
        EXPECT_EQ(out.body, c.body);
    }
}

// A page of another name that the relay passes on (its name pointed at the
// relay, or a Host of the caller's choosing) is refused before it is run.
TEST(RelayForward, OnlyTheTunnelsPublicNameIsServed) {
    EchoService echo;
    struct Case {
        std::vector<std::pair<std::string, std::string>> hosts;
        // 207 means the route ran, 421 that the request was refused before it.
        int status;
    };
    // Letter case and port 443 are accepted; another port, a trailing dot, a user part or the
    // local address is not. No host, an empty one and two hosts are refused alike, the last even
    // though its first name is right.
    const Case cases[] = {
        {{{"host", "t1.relay.test"}}, 207},
        {{{"Host", "T1.RELAY.TEST:443"}}, 207},
        {{{"host", "evil.example"}}, 421},
        {{{"host", "t2.relay.test"}}, 421},
        {{{"host", "t1.relay.test:80"}}, 421},
        {{{"host", "t1.relay.test."}}, 421},
        {{{"host", "u@t1.relay.test"}}, 421},
        {{{"host", "127.0.0.1:44000"}}, 421},
        {{{"host", ""}}, 421},
        {{}, 421},
        {{{"host", "t1.relay.test"}, {"host", "evil.example"}}, 421},
    };
    for (const auto& c : cases) {
        // Method, path and body are fine for the route, so the host pairs alone decide the
        // outcome.
        WsRequest in{"h", "POST", "/echo", c.hosts, ""};
        auto out = forward_tunnel_request(*echo.svc, in, kTo);
        // The failure message must not read hosts[0] for the row without hosts.
        EXPECT_EQ(out.status, c.status) << (c.hosts.empty() ? "none" : c.hosts[0].second);
        if (c.status == 421) {
            // Ties the refusal to the shared foreign-host answer, so that its wording can change
            // without touching this test.
            EXPECT_EQ(out.body, http::foreign_host_response().body_view());
        }
    }
}

}  // namespace
}  // namespace mervane::tunnel
