/*
 * Checks the origin rule on pairs of Origin and Host values, then the request-level checks on one
 * request that is changed step by step. The table covers spelling differences that must not
 * matter, such as letter case and leading zeros, and near misses that must be refused.
 */
#include "auth/page_origin.hpp"

#include <gtest/gtest.h>

namespace mervane::auth {
namespace {

TEST(PageOrigin, OwnPagesAndForeignOnes) {
    struct Case {
        const char* origin;
        const char* host;
        bool own;
    };
    const Case cases[] = {
        {"app://localhost", "127.0.0.1:44000", true},
        {"app://localhost", "", true},
        {"app://localhost.evil", "127.0.0.1:44000", false},
        {"app://other", "127.0.0.1:44000", false},
        {"http://localhost:44000", "127.0.0.1:44000", true},
        {"http://127.0.0.1:44000", "localhost:44000", true},
        {"http://127.0.0.2:44000", "127.0.0.1:44000", true},
        {"http://[::1]:44000", "[::1]:44000", true},
        {"http://[::1]:44000", "127.0.0.1:44000", true},
        {"http://localhost:44001", "127.0.0.1:44000", false},
        {"http://localhost", "127.0.0.1:44000", false},
        {"http://localhost", "localhost", true},
        {"http://localhost:80", "localhost", true},
        {"http://localhost:044000", "localhost:44000", true},
        {"http://cua-hang:44000", "CUA-HANG:44000", true},
        {"http://cua-hang:44000", "127.0.0.1:44000", false},
        {"http://192.168.1.5:44000", "192.168.1.5:44000", true},
        {"https://evil.example", "127.0.0.1:44000", false},
        {"http://evil.example:44000", "127.0.0.1:44000", false},
        {"null", "127.0.0.1:44000", false},
        {"", "127.0.0.1:44000", false},
        {"file://", "127.0.0.1:44000", false},
        {"http://localhost:44000", "", false},
        {"http://user@localhost:44000", "localhost:44000", false},
        {"http://localhost:44000/", "localhost:44000", false},
        {"http://localhost:x", "localhost:x", false},
        {"http://[::1", "[::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_own_page_origin(c.origin, c.host), c.own) << c.origin << " to " << c.host;
}

TEST(PageOrigin, AnyForeignOriginHeaderMakesAForeignPageOnlyFromThisPc) {
    http::Request req;
    req.remote_addr = "127.0.0.1";
    req.headers = {{"Host", "127.0.0.1:44000"}};
    EXPECT_FALSE(from_foreign_page_on_this_pc(req));
    req.headers.push_back({"Origin", "app://localhost"});
    EXPECT_FALSE(from_foreign_page_on_this_pc(req));
    // The own origin stays in front of this one, so the check has to read past the first Origin
    // header and ignore the case of its name.
    req.headers.push_back({"ORIGIN", "https://evil.example"});
    EXPECT_TRUE(from_foreign_page(req));
    EXPECT_TRUE(from_foreign_page_on_this_pc(req));
    // A page on another machine of the network, or behind the relay, is not
    // this PC's: the open API serves it like any other caller.
    req.remote_addr = "192.168.1.20";
    EXPECT_FALSE(from_foreign_page_on_this_pc(req));
    req.remote_addr = "127.0.0.1";
    // Peer and headers are again those that gave true above; the relayed flag alone turns the
    // answer.
    req.relayed = true;
    EXPECT_FALSE(from_foreign_page_on_this_pc(req));
}

}  // namespace
}  // namespace mervane::auth
