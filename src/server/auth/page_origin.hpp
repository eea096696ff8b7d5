#pragma once
// Which web page a request comes from. A browser names the page's origin in
// the Origin header of every request a page sends to another origin (and of
// every POST): "this PC" told by the loopback address alone would be any page
// of any site opened in a browser on the shop PC.
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::auth {

// Whether `origin` (an Origin header's value) is one of the program's own
// pages for a request sent to `host` (the Host header's value; empty when
// none): the window's "app://localhost", or an http(s) origin whose port is
// the one the request was sent to and whose host is either the host it was
// sent to or this PC's own name for itself (localhost, 127.0.0.1, [::1]).
// Anything else, "null" included, is a foreign page.
bool is_own_page_origin(std::string_view origin, std::string_view host);

// A request that carries an Origin header naming a foreign page.
bool from_foreign_page(const http::Request& req);

// A foreign page's request reaching the program straight from this PC (a
// loopback peer, not relayed): a page of another site in a browser on the
// shop PC, which the routes that only this PC may call never serve.
bool from_foreign_page_on_this_pc(const http::Request& req);

}  // namespace mervane::auth
