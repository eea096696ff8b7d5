#pragma once
// A request as the program's own router matches it before any layer runs:
// the route declarations the guard, the audit log and the handler then read
// from it. Nothing is run and no database is needed. The tests of every layer
// walk the program's assembled table (app::all_routes) from here.
#include <string>

#include "app/router.hpp"
#include "platform/http/message.hpp"

namespace mervane::test {

// Sets the declarations the program's router matches for the request's
// method and path.
void match_route(http::Request& req);

// A bare request line, matched.
http::Request routed_request(std::string method, std::string path);

}  // namespace mervane::test
