#pragma once
// One relayed request run against this program's own service, in process:
// the caller is somewhere on the internet, so the request is marked relayed
// (every "this PC only" decision then refuses it), it carries the relay's
// address as its peer, and no header of the caller's may speak for where it
// came from.
#include <cstdint>
#include <string>

#include "ops/tunnel/relay_protocol.hpp"

namespace mervane::http {
class Service;
}

namespace mervane::tunnel {

// Where a relayed request arrives: the relay's peer address (the request's
// peer), the tunnel's public host name as the relay's welcome made it (the
// one name a relayed request may be sent to) and the local port.
struct RelayedTo {
    std::string relay_address;
    std::string public_host;
    std::uint16_t local_port = 0;
};

// Never throws: a request that cannot be run is answered 502 with
// "Local server error: " and the reason (the reason is logged too). One sent
// to any name but the public host is answered 421 before it is run.
WsResponse forward_tunnel_request(const http::Service& service, const WsRequest& request, const RelayedTo& to);

// The answer to a request beyond the per-connection limit of requests in flight.
WsResponse busy_tunnel_response(const std::string& id);

// Header names never passed on: the connection's own and every header that
// claims to say who the caller is.
bool is_dropped_relay_header(std::string_view lower_name);

}  // namespace mervane::tunnel
