/*
 * Keeps an outgoing secure websocket to the relay and answers the requests that arrive on it by
 * running them against the local service. connect_relay resolves, connects, does both handshakes
 * and waits for the welcome; spawn_supervisor then hands the link to tunnel_supervisor on a
 * detached thread, with callbacks to run a session and to reconnect. In a session one thread runs
 * the link's I/O context and owns the session state, while a shared pool forwards the requests and
 * posts encoded answers back through a RelayAnswerSink. The sink's mutex and flag cover the moment
 * a link goes away under workers still busy.
 */
#include "tunnel/relay_client.hpp"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "core/failure.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "tunnel/relay_forward.hpp"
#include "tunnel/relay_protocol.hpp"

namespace mervane::tunnel {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using RelayWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::shared_ptr<spdlog::logger> relay_client_log() {
    static const auto instance = logging::logger("mervane_desktop::server::tunnel");
    return instance;
}

// An unset variable and one that is not valid UTF-8 both give the fallback.
std::string relay_env_or(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    if (v && core::is_valid_utf8(v)) return v;
    return std::string(fallback);
}

// The URL in the parts the connection steps need. A URL without a port or path keeps the defaults
// set here.
struct RelayAddress {
    std::string host;
    std::string port = "443";
    std::string target = "/";
    std::string host_header;
};

// Only wss: the tunnel carries passwords and tokens, which never cross the
// internet in clear.
RelayAddress parse_relay_address(const std::string& url) {
    constexpr std::string_view scheme = "wss://";
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        throw core::Failure("relay URL must start with wss://");
    std::string_view rest(url);
    rest.remove_prefix(scheme.size());
    const auto slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    RelayAddress a;
    if (slash != std::string_view::npos) {
        a.target = std::string(rest.substr(slash));
        if (auto hash = a.target.find('#'); hash != std::string::npos) a.target.resize(hash);
        // The request target must begin with a slash and carries no fragment: "?x=1#f" is cut to
        // "?x=1" and becomes "/?x=1", and "#f" alone becomes "/".
        if (a.target.empty() || a.target.front() != '/') a.target = "/" + a.target;
    }
    if (authority.find('@') != std::string_view::npos) throw core::Failure("relay URL must not carry credentials");
    // A bracketed IPv6 host contains colons itself, so the port is looked for only after the
    // closing bracket. The brackets are dropped for the lookup but stay in host_header.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) throw core::Failure("relay URL has a broken address");
        a.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') throw core::Failure("relay URL has a broken address");
            a.port = std::string(after.substr(1));
        }
    } else {
        const auto colon = authority.rfind(':');
        a.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) a.port = std::string(authority.substr(colon + 1));
    }
    if (a.host.empty()) throw core::Failure("relay URL has no host");
    // Length and digits are checked before std::stoi, which therefore cannot throw here: "99999"
    // converts and fails the range test, while "h:" leaves an empty port and fails at once.
    if (a.port.empty() || a.port.size() > 5 ||
        !std::all_of(a.port.begin(), a.port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(a.port) == 0 || std::stoi(a.port) > 65535)
        throw core::Failure("relay URL has a bad port");
    a.host_header = std::string(authority);
    return a;
}

// The connection in the state connect_relay leaves it: upgraded, welcomed.
// Its own I/O context runs it, on whichever thread drives it at the time.
class RelayLinkImpl final : public RelayLink {
public:
    RelayLinkImpl(std::shared_ptr<ssl::context> ctx) : ctx_(std::move(ctx)), ws(ioc, *ctx_) {}
    // Closes with an error code, so a socket that is already closed does not make the destructor
    // throw.
    ~RelayLinkImpl() override {
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
    }

private:
    // Declared before ws, whose constructor takes the context from this pointer.
    std::shared_ptr<ssl::context> ctx_;

public:
    net::io_context ioc;  // before ws: the stream must go first
    RelayWs ws;
    // Set by upgrade once TCP is connected, then passed along with each forwarded request.
    std::string peer_address;
    beast::flat_buffer buffer;
};

// Runs the context until `done` or the deadline; at the deadline `on_timeout`
// cancels the step, whose handler then still runs.
template <class Done>
bool relay_run_until(net::io_context& ioc, std::chrono::milliseconds limit, Done done) {
    // A context that has run out of work stays stopped, and run_for would return at once without
    // this. It also returns early when the work is finished, so the limit is waited out only by a
    // step that hangs.
    ioc.restart();
    ioc.run_for(limit);
    return done();
}

// Shared by all sessions: at most 16 forwarded requests run at a time, and further ones wait in
// the pool's queue.
struct RelaySharedWorkers {
    net::thread_pool pool{16};
};
// Process-wide, never destroyed: a worker may hold the last reference to
// anything, so nothing it could be part of may join it.
net::thread_pool& relay_workers() {
    static auto* w = new RelaySharedWorkers();
    return w->pool;
}

// Counts the supervisor threads. They are detached and cannot be joined, so
// wait_relay_supervisors_ended waits on this count instead.
struct RelaySupervisorCount {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
};
RelaySupervisorCount& relay_supervisor_count() {
    static RelaySupervisorCount c;
    return c;
}

// Where finished requests hand their answers to the session; once the
// session has ended, answers are dropped here.
struct RelayAnswerSink {
    std::mutex m;
    // Tested under m together with the post to ioc. run_session clears it under the same mutex
    // before the link is destroyed, so a worker that sees true can still use the ioc pointer.
    bool alive = true;
    net::io_context* ioc = nullptr;
    std::function<void(std::string)> deliver;  // runs on the session's context
};

// One connection's read loop, write queue and ping timer. Its members are touched only by the
// thread that runs the link's context, so they need no lock; pool workers hold the sink, never the
// session. Pending handlers hold a shared_ptr to it, so it must be created with make_shared.
class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(RelayLinkImpl& link, const http::Service& service, const RelayClientOptions& options,
                 std::uint16_t port)
        : link_(link), service_(service), options_(options), port_(port), ping_(link.ioc) {}

    void start(std::shared_ptr<RelayAnswerSink> sink) {
        sink_ = std::move(sink);
        arm_ping();
        read_next();
    }

    void stop_requested() {
        if (ended_) return;
        relay_client_log()->info("Tunnel shutdown requested");
        end(SessionOutcome::Stopped);
    }

    // Runs on the session's context, through the sink. The entry is marked counted because it
    // answers a request that accept added to in_flight_.
    void deliver(std::string text) {
        queue_.push_back({false, true, std::move(text)});
        write_next();
    }

    SessionOutcome outcome() const { return outcome_; }

private:
    struct Outgoing {
        bool ping;
        bool counted;  // holds a place among the requests in flight until written
        std::string text;
    };

    // The first call decides the outcome. ended_ is set before the socket closes, so the read that
    // fails because of a requested stop does not turn Stopped into Lost. The socket is closed
    // directly, with no websocket close exchange to wait for; the pending operations then finish
    // with errors and the context runs out of work, which lets run_session go on.
    void end(SessionOutcome o) {
        if (ended_) return;
        ended_ = true;
        outcome_ = o;
        ping_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(link_.ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(link_.ws).socket().close(ec);
    }

    void arm_ping() {
        ping_.expires_after(options_.ping_interval);
        ping_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // Cancelling cannot recall a wait that has already expired, whose handler arrives
            // without an error, so ended_ is tested as well.
            if (ec || self->ended_) return;
            self->queue_.push_back({true, false, {}});
            self->write_next();
            self->arm_ping();
        });
    }

    // One read is outstanding at a time; on_read starts the next. A read has to stay pending even
    // when no request is expected, because Beast handles incoming control frames and notices a
    // lost connection while reading.
    void read_next() {
        link_.ws.async_read(link_.buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        if (ended_) return;
        if (ec) {
            relay_client_log()->warn("Relay connection lost");
            end(SessionOutcome::Lost);
            return;
        }
        const bool text = link_.ws.got_text();
        std::string message;
        if (text) message = beast::buffers_to_string(link_.buffer.data());
        // Binary messages are ignored but must be consumed too, or the next message would be
        // appended to their bytes.
        link_.buffer.consume(link_.buffer.size());
        if (text) accept(message);
        read_next();
    }

    void accept(const std::string& message) {
        auto request = decode_request(message);
        if (!request) return;  // not ours: no answer, the connection stays
        // A request keeps its place until its answer is written, not merely computed, which also
        // bounds the answers waiting behind a slow link. With a limit of 2, a third request that
        // comes before either answer is written gets the busy response, which is queued uncounted
        // because it never took a place.
        if (in_flight_ >= options_.max_in_flight) {
            queue_.push_back({false, false, encode_response(busy_tunnel_response(request->id))});
            write_next();
            return;
        }
        ++in_flight_;
        // The service may take its time, so it is called on the pool and the context stays free to
        // read and ping. The job holds the service by reference and can outlast the session, so
        // the service must outlive it.
        net::post(relay_workers(), [sink = sink_, req = std::move(*request), &service = service_,
                                    peer = link_.peer_address, port = port_]() mutable {
            // Forwarded and encoded before the mutex is taken, so a slow request does not hold up
            // the other workers or the end of the session.
            auto text = encode_response(forward_tunnel_request(service, req, peer, port));
            std::lock_guard lk(sink->m);
            if (sink->alive)
                net::post(*sink->ioc, [sink, text = std::move(text)]() mutable { sink->deliver(std::move(text)); });
        });
    }

    // Starts the front entry if nothing is being written; answers and pings share the queue and go
    // out one by one. The entry stays in the deque until on_written, because async_write reads its
    // text in place and push_back does not move existing elements.
    void write_next() {
        if (writing_ || ended_ || queue_.empty()) return;
        writing_ = true;
        auto& front = queue_.front();
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t = 0) { self->on_written(ec); };
        if (front.ping) {
            link_.ws.async_ping({}, [done](beast::error_code ec) { done(ec); });
        } else {
            link_.ws.text(true);
            link_.ws.async_write(net::buffer(front.text), done);
        }
    }

    void on_written(beast::error_code ec) {
        writing_ = false;
        const Outgoing item = std::move(queue_.front());
        queue_.pop_front();
        // Frees the place whether or not the write succeeded, since this answer will not be sent
        // again.
        if (item.counted && in_flight_ > 0) --in_flight_;
        if (ec && item.ping && !ended_) {
            end(SessionOutcome::Lost);  // a ping that cannot be written: the link is gone
            return;
        }
        write_next();
    }

    RelayLinkImpl& link_;
    const http::Service& service_;
    const RelayClientOptions& options_;
    std::uint16_t port_;
    net::steady_timer ping_;
    std::shared_ptr<RelayAnswerSink> sink_;
    std::deque<Outgoing> queue_;
    bool writing_ = false;
    bool ended_ = false;
    std::size_t in_flight_ = 0;
    // Stays Lost if the context runs out of work without a call to end.
    SessionOutcome outcome_ = SessionOutcome::Lost;
};

// Owns the options and the TLS context that its links share. Each supervisor thread holds a
// reference to the engine, so the options its sessions refer to stay valid while they run.
class RelayTunnelEngine final : public TunnelEngine, public std::enable_shared_from_this<RelayTunnelEngine> {
public:
    RelayTunnelEngine(const http::Service& service, RelayClientOptions options)
        : service_(service), options_(std::move(options)), ctx_(std::make_shared<ssl::context>(ssl::context::tls_client)) {
        ctx_->set_default_verify_paths();
        // Checks the certificate chain against the system's roots plus any extra ones; the match
        // with the host name is added for each connection in upgrade.
        ctx_->set_verify_mode(ssl::verify_peer);
        if (!options_.extra_trusted_pem.empty())
            ctx_->add_certificate_authority(net::buffer(options_.extra_trusted_pem));
    }

    std::string relay_url() override { return relay_url_setting(); }
    std::string relay_domain() override { return relay_domain_setting(); }

    // Address and connection failures are reported as kRelayUnreachable with the cause nested
    // inside. wait_welcome stands outside the try, so its own two messages reach the caller
    // unwrapped. On a throw the unique_ptr destroys the half-open link.
    RelayConnection connect_relay() override {
        auto link = std::make_unique<RelayLinkImpl>(ctx_);
        try {
            upgrade(*link, parse_relay_address(relay_url()));
        } catch (...) {
            std::throw_with_nested(core::Failure(std::string(kRelayUnreachable)));
        }
        auto id = wait_welcome(*link);
        return RelayConnection{std::move(id), std::move(link)};
    }

    void spawn_supervisor(std::unique_ptr<RelayLink> link, std::shared_ptr<const StopSignal> stop,
                          std::shared_ptr<PublicUrl> url, std::uint16_t local_port) override {
        auto& count = relay_supervisor_count();
        {
            std::lock_guard lk(count.m);
            // Counted before the thread exists, so a waiter cannot read zero between this call and
            // the thread's first step.
            ++count.running;
        }
        std::thread([self = shared_from_this(), link = std::move(link), stop, url, local_port]() mutable {
            SupervisorParts parts;
            parts.run_session = [&](std::unique_ptr<RelayLink> l) { return self->run_session(std::move(l), *stop, local_port); };
            parts.connect = [&] { return self->connect_relay(); };
            parts.relay_domain = [&] { return self->relay_domain(); };
            parts.pause = [&](std::chrono::seconds d) {
                return self->options_.pause ? self->options_.pause(d, *stop) : stop->wait_for(d);
            };
            try {
                tunnel_supervisor(std::move(link), *stop, *url, parts);
            } catch (const std::exception& e) {
                relay_client_log()->error("Tunnel supervisor failed: {}", e.what());
            }
            // The engine reference is dropped before the count goes down, so a waiter that sees
            // zero knows this thread no longer holds the engine.
            self.reset();
            auto& c = relay_supervisor_count();
            std::lock_guard lk(c.m);
            --c.running;
            c.cv.notify_all();
        }).detach();
    }

private:
    // Brings the link up in four steps, each run to its end on the calling thread: name lookup,
    // TCP, TLS, websocket. The connect timeout starts afresh for each step. An error leaves by
    // exception, and the caller then discards the link.
    void upgrade(RelayLinkImpl& link, const RelayAddress& address) {
        auto& tcp_layer = beast::get_lowest_layer(link.ws);
        const auto limit = options_.connect_timeout;
        tcp::resolver resolver(link.ioc);
        beast::error_code ec;
        bool done = false;
        tcp::resolver::results_type endpoints;
        resolver.async_resolve(address.host, address.port, [&](beast::error_code e, tcp::resolver::results_type r) {
            ec = e;
            endpoints = std::move(r);
            done = true;
        });
        // The resolver has no timeout of its own, so the lookup is bounded by running the context
        // for a limited time; the later steps use the stream's timers.
        if (!relay_run_until(link.ioc, limit, [&] { return done; })) {
            resolver.cancel();
            throw core::Failure("relay name lookup timed out");
        }
        if (ec) throw beast::system_error(ec);

        done = false;
        tcp_layer.expires_after(limit);
        tcp_layer.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
            ec = e;
            done = true;
        });
        link.ioc.restart();
        link.ioc.run();
        if (ec) throw beast::system_error(ec);
        link.peer_address = tcp_layer.socket().remote_endpoint(ec).address().to_string();

        auto& tls = link.ws.next_layer();
        // Sends the host name in the TLS handshake, so that a server with several names can choose
        // its certificate. This and the verify callback must be set before the handshake starts.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), address.host.c_str()))
            throw core::Failure("relay host name not usable for TLS");
        tls.set_verify_callback(ssl::host_name_verification(address.host));
        tcp_layer.expires_after(limit);
        tls.async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
        link.ioc.restart();
        link.ioc.run();
        if (ec) throw beast::system_error(ec);

        // The websocket layer has its own timer, and the TCP one must be off before it takes over,
        // or the deadline set for TLS would later cut the open connection. Only the handshake gets
        // a websocket timeout: the session may sit idle between requests and sends its own pings.
        tcp_layer.expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = limit;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        link.ws.set_option(t);
        // The standard handshake only: no agent name, no cookie, no credentials.
        link.ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
        // A larger incoming message makes the read fail, which ends a session as Lost.
        link.ws.read_message_max(options_.max_message_bytes);
        link.ws.auto_fragment(false);
        link.ws.async_handshake(address.host_header, address.target, [&](beast::error_code e) { ec = e; });
        link.ioc.restart();
        link.ioc.run();
        if (ec) throw beast::system_error(ec);
    }

    // Races a timer against a chain of reads. Messages other than a welcome are skipped without
    // extending the deadline. Whichever side finishes first cancels the timer or closes the
    // socket, so that the other completes and run returns; only then may the locals the handlers
    // refer to go.
    std::string wait_welcome(RelayLinkImpl& link) {
        net::steady_timer timer(link.ioc);
        bool timed_out = false;
        bool closed = false;
        std::optional<std::string> tunnel_id;
        timer.expires_after(options_.welcome_timeout);
        timer.async_wait([&](beast::error_code ec) {
            if (ec || tunnel_id || closed) return;
            timed_out = true;
            beast::error_code ignored;
            beast::get_lowest_layer(link.ws).socket().close(ignored);
        });
        std::function<void()> read_one = [&] {
            link.ws.async_read(link.buffer, [&](beast::error_code ec, std::size_t) {
                if (ec) {
                    closed = true;
                    timer.cancel();
                    return;
                }
                const bool text = link.ws.got_text();
                std::string message;
                if (text) message = beast::buffers_to_string(link.buffer.data());
                link.buffer.consume(link.buffer.size());
                if (text) {
                    if (auto welcome = decode_welcome(message)) {
                        tunnel_id = std::move(welcome->tunnel_id);
                        timer.cancel();
                        return;
                    }
                }
                read_one();
            });
        };
        read_one();
        link.ioc.restart();
        link.ioc.run();
        if (tunnel_id) return *tunnel_id;
        // Tested before the closed case, because the timeout closes the socket and the read fails
        // as a result.
        if (timed_out) throw core::Failure(std::string(kRelayWelcomeTimeout));
        throw core::Failure(std::string(kRelayClosedBeforeWelcome));
    }

    // Runs one session on the calling thread until it ends, then takes the pieces apart in order:
    // the sink is shut off, the session destroyed, and last the link whose context both used.
    SessionOutcome run_session(std::unique_ptr<RelayLink> base, const StopSignal& stop, std::uint16_t port) {
        // The downcast holds only for links made by this engine's connect_relay.
        std::unique_ptr<RelayLinkImpl> link(static_cast<RelayLinkImpl*>(base.release()));
        auto session = std::make_shared<RelaySession>(*link, service_, options_, port);
        auto sink = std::make_shared<RelayAnswerSink>();
        sink->ioc = &link->ioc;
        std::weak_ptr<RelaySession> weak = session;
        // A weak reference, because the session owns the sink; a strong one would form a cycle and
        // neither would be freed.
        sink->deliver = [weak](std::string text) {
            if (auto s = weak.lock()) s->deliver(std::move(text));
        };
        // The callback only posts, so stop_requested runs on the session's context like its other
        // handlers.
        const auto watch = stop.watch([sink, weak] {
            std::lock_guard lk(sink->m);
            if (sink->alive) net::post(*sink->ioc, [weak] {
                if (auto s = weak.lock()) s->stop_requested();
            });
        });
        session->start(sink);
        link->ioc.restart();
        link->ioc.run();
        stop.unwatch(watch);
        {
            std::lock_guard lk(sink->m);
            sink->alive = false;
        }
        const auto outcome = session->outcome();
        session.reset();
        return outcome;
    }

    const http::Service& service_;
    RelayClientOptions options_;
    std::shared_ptr<ssl::context> ctx_;
};

}  // namespace

// Read from the environment at each call, so a reconnection uses the value found at that time.
std::string relay_url_setting() { return relay_env_or("MERVANE_RELAY_URL", kDefaultRelayUrl); }
std::string relay_domain_setting() { return relay_env_or("MERVANE_RELAY_DOMAIN", kDefaultRelayDomain); }

// The engine must be owned by a shared_ptr, because spawn_supervisor calls shared_from_this.
std::shared_ptr<TunnelEngine> make_relay_engine(const http::Service& service, RelayClientOptions options) {
    return std::make_shared<RelayTunnelEngine>(service, std::move(options));
}

std::shared_ptr<void> bind_relay_engine(const http::Service& service) {
    auto engine = make_relay_engine(service);
    set_tunnel_engine(engine);
    std::weak_ptr<TunnelEngine> weak = engine;
    // The deleter runs when the last copy of the handle goes, even though the pointer is null. It
    // closes the tunnel first, then uninstalls the engine only if it is still the installed one,
    // so a later replacement stays.
    return std::shared_ptr<void>(nullptr, [weak](void*) {
        close_tunnel();
        if (auto e = weak.lock(); e && e == tunnel_engine()) set_tunnel_engine(nullptr);
    });
}

// True at once when no supervisor is running, false if one still runs when the time is up.
bool wait_relay_supervisors_ended(std::chrono::milliseconds timeout) {
    auto& c = relay_supervisor_count();
    std::unique_lock lk(c.m);
    return c.cv.wait_for(lk, timeout, [&] { return c.running == 0; });
}

}  // namespace mervane::tunnel
