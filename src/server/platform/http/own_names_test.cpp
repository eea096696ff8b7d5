// The rule that decides whether a request names this PC, over the Host it
// sent, the address its connection reached and the listener's port. A shop
// PC may have no default route at all, or reach the shop's network by
// another interface than the one its default route takes: a browser on the
// shop's network that uses the address it connected to is this program's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/http/local_address.hpp"
#include "platform/http/own_names.hpp"

namespace mervane::http {
namespace {

struct NoDefaultRoute {
    NoDefaultRoute() {
        set_local_address_probe([] { return LocalAddress{}; });
    }
    ~NoDefaultRoute() { set_local_address_probe(nullptr); }
};

TEST(OwnNamesOnly, TheAddressAConnectionReachedNamesThisPcAtItsPort) {
    const NoDefaultRoute no_route;
    struct Case {
        const char* host;
        const char* reached;
        bool served;
    };
    const Case cases[] = {
        {"198.51.100.7:44000", "198.51.100.7", true},    {"198.51.100.7:44000", "::ffff:198.51.100.7", true},
        {"[2001:db8::7]:44000", "2001:db8::7", true},    {"[2001:DB8::7]:44000", "2001:db8::7", true},
        {"[fe80::7]:44000", "fe80::7%eth1", true},       {"localhost:44000", "198.51.100.7", true},
        {"127.0.0.1:44000", "198.51.100.7", true},       {"198.51.100.7:44001", "198.51.100.7", false},
        {"198.51.100.7", "198.51.100.7", false},         {"198.51.100.7.:44000", "198.51.100.7", false},
        {"u@198.51.100.7:44000", "198.51.100.7", false}, {"198.51.100.8:44000", "198.51.100.7", false},
        {"198.51.100.7:44000", "127.0.0.1", false},      {"198.51.100.7:44000", "", false},
        {"2001:db8::7:44000", "2001:db8::7", false},     {"[2001:db8::8]:44000", "2001:db8::7", false},
        {"evil.example:44000", "198.51.100.7", false},   {":44000", "198.51.100.7", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_own_host(c.host, c.reached, 44000), c.served) << c.host << " reaching " << c.reached;
}

// Every address of this PC's interfaces is one of its names, whichever
// address the connection reached: the settings page may show any of them.
TEST(OwnNamesOnly, EveryInterfaceAddressOfThisPcIsServed) {
    const NoDefaultRoute no_route;
    const auto addresses = interface_addresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    for (const auto& address : addresses)
        EXPECT_TRUE(is_own_host(address_host_form(address) + ":44000", "203.0.113.9", 44000)) << address;
    EXPECT_FALSE(is_own_host("203.0.113.10:44000", "203.0.113.9", 44000));
}

}  // namespace
}  // namespace mervane::http
