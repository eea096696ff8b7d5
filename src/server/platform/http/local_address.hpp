#pragma once
// The address of this PC on the shop's network: the local address the system
// picks for an outgoing UDP socket connected (nothing is sent) to a public
// address.
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace mervane::http {

struct LocalAddress {
    enum class Family { None, IPv4, IPv6 };
    Family family = Family::None;
    std::array<unsigned char, 4> ipv4{};
};

// The dotted address when it is IPv4 and not loopback; else "127.0.0.1".
std::string local_ip_text(const LocalAddress& address);

// The system's probe; Family::None when a step fails.
LocalAddress probe_local_address();

// Tests put their own probe in; an empty function brings the system's back.
void set_local_address_probe(std::function<LocalAddress()> probe);
LocalAddress run_local_address_probe();

// Every address of this PC's network interfaces that are up, IPv4 and IPv6,
// as the system writes them ("192.168.1.20", "fe80::1"); empty when the
// system cannot list them. A shop PC may reach the shop's network by another
// interface than the one its default route takes (a 4G stick, a VPN).
std::vector<std::string> interface_addresses();

}  // namespace mervane::http
