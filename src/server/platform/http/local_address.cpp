/*
 * Finds the IPv4 address this machine uses for outgoing traffic, and separately lists the
 * addresses on its network interfaces. run_local_address_probe calls the installed replacement
 * probe, or the socket-based one when none is set, and local_ip_text turns such a result into
 * dotted text. The replacement sits in one process-wide slot that its setter and the runner share
 * under a mutex. The interface listing uses none of that state.
 */
#include "platform/http/local_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace mervane::http {

namespace {

// Any routable public address serves: a UDP connect only picks the route.
constexpr const char* kProbeTarget = "8.8.8.8";

std::mutex& local_probe_mutex() {
    static std::mutex m;
    return m;
}
std::function<LocalAddress()>& local_probe_slot() {
    static std::function<LocalAddress()> probe;
    return probe;
}

}  // namespace

std::string local_ip_text(const LocalAddress& a) {
    if (a.family != LocalAddress::Family::IPv4 || a.ipv4[0] == 127) return "127.0.0.1";
    return std::to_string(a.ipv4[0]) + "." + std::to_string(a.ipv4[1]) + "." + std::to_string(a.ipv4[2]) + "." +
           std::to_string(a.ipv4[3]);
}

LocalAddress probe_local_address() {
    LocalAddress out;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    ::inet_pton(AF_INET, kProbeTarget, &target.sin_addr);
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    // The chain stops at the first failure and leaves family None, yet still reaches the close
    // below. getsockname must come last, because connect is what makes the system choose a source
    // address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
        if (local.ss_family == AF_INET) {
            out.family = LocalAddress::Family::IPv4;
            const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
            std::memcpy(out.ipv4.data(), &in->sin_addr.s_addr, 4);
        } else if (local.ss_family == AF_INET6) {
            out.family = LocalAddress::Family::IPv6;
        }
    }
    ::close(fd);
    return out;
}

void set_local_address_probe(std::function<LocalAddress()> probe) {
    std::lock_guard lk(local_probe_mutex());
    local_probe_slot() = std::move(probe);
}

LocalAddress run_local_address_probe() {
    std::function<LocalAddress()> probe;
    {
        // Only the copy happens under the lock; a probe that itself calls set_local_address_probe
        // would otherwise deadlock.
        std::lock_guard lk(local_probe_mutex());
        probe = local_probe_slot();
    }
    return probe ? probe() : probe_local_address();
}

std::vector<std::string> interface_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may report an interface without an address, so the null test must precede
        // every read of sa_family.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        std::array<char, INET6_ADDRSTRLEN> text{};
        const void* bytes = nullptr;
        if (i->ifa_addr->sa_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        else if (i->ifa_addr->sa_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
        if (bytes && ::inet_ntop(i->ifa_addr->sa_family, bytes, text.data(), text.size()))
            out.emplace_back(text.data());
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace mervane::http
