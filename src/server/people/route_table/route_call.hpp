#pragma once
// The route a request came through as an audit entry names it, taken from
// its declaration: a handler that writes its own entry never spells its
// method or path again.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::route_table {

// The declared method and the declared path with the record's ids in place
// of its parameters, in order.
struct RouteCall {
    std::string method;
    std::string path;
};

// The route serving the request, as the router matched its declaration.
RouteCall route_call(const http::Request& req, std::initializer_list<std::string_view> ids = {});

}  // namespace mervane::route_table
