#include "ops/tunnel/relay_client.hpp"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "ops/tunnel/relay_forward.hpp"
#include "ops/tunnel/relay_protocol.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/utf8.hpp"
#include "platform/logging/log.hpp"

namespace mervane::tunnel {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

// Under the WebSocket stream: every write is taken into a buffer at once and
// the buffer goes to the TLS stream in one write, so answers that finish
// while one write is out leave together in the next, as one TLS write and
// one system call. One write at a time reaches the TLS stream, whoever asks
// (the session, or the WebSocket stream answering a ping on its own).
// Everything runs on the stream's strand.
template <class Next> class RelayWriteBehind {
public:
    using next_layer_type = Next;
    using executor_type = typename Next::executor_type;

    template <class... Args> explicit RelayWriteBehind(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }

    // Counts what arrives: the session's watch tells a link that still
    // brings bytes (a large request on a slow line) from one that stopped.
    template <class Buffers, class Token> auto async_read_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                auto ex = net::get_associated_executor(handler, get_executor());
                next_.async_read_some(b, net::bind_executor(ex, [this, h = std::move(handler)](beast::error_code ec,
                                                                                               std::size_t n) mutable {
                                          bytes_read_ += n;
                                          std::move(h)(ec, n);
                                      }));
            },
            token, buffers);
    }
    // Bytes read so far (on the stream's strand).
    std::uint64_t bytes_read() const { return bytes_read_; }

    // Completes at once (never inline) once the bytes are buffered, or with
    // the error of an earlier write that failed.
    template <class Buffers, class Token> auto async_write_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                const beast::error_code ec = failed_;
                std::size_t n = 0;
                if (!ec) {
                    for (auto it = net::buffer_sequence_begin(b); it != net::buffer_sequence_end(b); ++it) {
                        const net::const_buffer part = *it;
                        pending_.append(static_cast<const char*>(part.data()), part.size());
                        n += part.size();
                    }
                    flush();
                }
                auto ex = net::get_associated_executor(handler, get_executor());
                net::post(ex, beast::bind_front_handler(std::move(handler), ec, n));
            },
            token, buffers);
    }

    // Calls `done` once every byte buffered so far is written, with the
    // error of the first write that failed.
    void when_written(std::function<void(beast::error_code)> done) {
        if (!flushing_ && pending_.empty()) {
            net::post(get_executor(), [done = std::move(done), ec = failed_] { done(ec); });
            return;
        }
        waiting_.push_back(std::move(done));
    }

private:
    void flush() {
        if (flushing_ || pending_.empty() || failed_) return;
        flushing_ = true;
        writing_.swap(pending_);
        pending_.clear();
        net::async_write(next_, net::buffer(writing_), [this](beast::error_code ec, std::size_t) {
            flushing_ = false;
            writing_.clear();
            if (ec) {
                failed_ = ec;
                pending_.clear();
            }
            flush();
            if (flushing_) return;
            auto waiting = std::move(waiting_);
            waiting_.clear();
            for (auto& w : waiting) w(failed_);
        });
    }

    Next next_;
    std::uint64_t bytes_read_ = 0;
    std::string pending_, writing_;
    bool flushing_ = false;
    beast::error_code failed_;
    std::vector<std::function<void(beast::error_code)>> waiting_;
};

// The end of the connection, once the buffered bytes (a Close frame among
// them) are out: the socket is closed there and then. A TLS closing
// handshake would wait for the relay's own, and a relay that failed the
// connection (a frame header over the size limit, a broken frame) and then
// went silent would keep the tunnel "active" and relaying nothing.
template <class Next, class Handler>
void async_teardown(beast::role_type, RelayWriteBehind<Next>& stream, Handler&& handler) {
    auto h = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    stream.when_written([&stream, h](beast::error_code) {
        beast::error_code ec;
        auto& socket = beast::get_lowest_layer(stream.next_layer()).socket();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        auto ex = net::get_associated_executor(*h, stream.get_executor());
        net::post(ex, [h] { std::move (*h)(beast::error_code{}); });
    });
}
template <class Next> void teardown(beast::role_type, RelayWriteBehind<Next>& stream, beast::error_code& ec) {
    auto& socket = beast::get_lowest_layer(stream.next_layer()).socket();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
    ec = {};
}

using RelayWs = websocket::stream<RelayWriteBehind<beast::ssl_stream<beast::tcp_stream>>>;

std::shared_ptr<spdlog::logger> relay_client_log() {
    static const auto instance = logging::logger("mervane_desktop::server::tunnel");
    return instance;
}

std::string relay_env_or(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    if (v && core::is_valid_utf8(v)) return v;
    return std::string(fallback);
}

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
    if (url.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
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
        if (a.target.empty() || a.target.front() != '/') a.target = "/" + a.target;
    }
    if (authority.find('@') != std::string_view::npos) throw core::Failure("relay URL must not carry credentials");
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
    if (a.port.empty() || a.port.size() > 5 ||
        !std::all_of(a.port.begin(), a.port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(a.port) == 0 || std::stoi(a.port) > 65535)
        throw core::Failure("relay URL has a bad port");
    a.host_header = std::string(authority);
    return a;
}

// The connection in the state connect_relay leaves it: upgraded, welcomed.
// Its own I/O context runs it: on the connecting thread while it connects,
// then on the session's threads. Every operation on the stream runs on the
// stream's strand, since TLS allows one thread at a time.
class RelayLinkImpl final : public RelayLink {
public:
    RelayLinkImpl(std::shared_ptr<ssl::context> ctx) : ctx_(std::move(ctx)), ws(net::make_strand(ioc), *ctx_) {}
    ~RelayLinkImpl() override {
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
    }

private:
    std::shared_ptr<ssl::context> ctx_;

public:
    net::io_context ioc;  // before ws: the stream must go first
    RelayWs ws;
    std::string peer_address;
    beast::flat_buffer buffer;
};

// Runs the context until `done` or the deadline; at the deadline `on_timeout`
// cancels the step, whose handler then still runs.
template <class Done> bool relay_run_until(net::io_context& ioc, std::chrono::milliseconds limit, Done done) {
    ioc.restart();
    ioc.run_for(limit);
    return done();
}

// Supervisors and session thread groups still running. A session's threads
// count until the last request task started from it has finished, because
// those tasks use the service the engine relays to.
struct RelaySupervisorCount {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
};
RelaySupervisorCount& relay_supervisor_count() {
    static RelaySupervisorCount c;
    return c;
}

std::shared_ptr<void> relay_counted_run() {
    auto& c = relay_supervisor_count();
    {
        std::lock_guard lk(c.m);
        ++c.running;
    }
    return std::shared_ptr<void>(nullptr, [](void*) {
        auto& count = relay_supervisor_count();
        std::lock_guard lk(count.m);
        --count.running;
        count.cv.notify_all();
    });
}

// The threads that run one session's context. The stream runs on its strand
// and each request as a task of its own, off the strand, on the thread that
// read it: a request whose answer is ready at once is read, run and answered
// by one thread, with no hand-over to a thread that sleeps (a hand-over is a
// wake-up, and on a loaded PC a wake-up costs more than the request). A
// request that blocks, on the database say, holds its thread; the watch of
// the session then adds a thread once every runner has been inside a request
// for a whole tick, so reading, pongs and pings go on. Added threads leave
// after a while without work; the first one stays to the session's end.
class RelayRunners : public std::enable_shared_from_this<RelayRunners> {
public:
    // At most `most` threads: one inside each request in flight, one more outside.
    RelayRunners(std::shared_ptr<RelayLinkImpl> link, std::size_t most) : link_(std::move(link)), most_(most) {}

    // Around every request task.
    void task_started() {
        in_task_.fetch_add(1);
        progress_.fetch_add(1);
        // Seen by the watch as it goes to sleep, or seen by it after.
        if (watch_sleeping_.load()) {
            std::lock_guard lk(m_);
            cv_.notify_all();
        }
    }
    void task_ended() {
        in_task_.fetch_sub(1);
        progress_.fetch_add(1);
    }

    // The first runner; `counted` is held by every runner thread.
    void start(std::shared_ptr<void> counted) {
        counted_ = std::move(counted);
        add(false);
    }

    // The session's watch, on the supervisor's thread, until `ended` is ready.
    template <class Ended> void watch(const Ended& ended, std::chrono::milliseconds tick) {
        std::uint64_t seen = progress_.load();
        while (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            std::unique_lock lk(m_);
            if (in_task_.load() == 0) {
                // Nothing runs: no tick until a request starts or the session ends.
                watch_sleeping_.store(true);
                cv_.wait(lk, [&] { return in_task_.load() > 0 || ended_; });
                watch_sleeping_.store(false);
                seen = progress_.load();
                continue;
            }
            cv_.wait_for(lk, tick, [&] { return ended_; });
            if (ended_) break;
            const std::uint64_t now = progress_.load();
            if (now == seen && in_task_.load() >= runners_.load() && runners_.load() < most_) {
                lk.unlock();
                add(true);
            }
            seen = now;
        }
        // The first runner keeps the count; the watch's own reference goes.
        counted_.reset();
    }

    void session_ended() {
        std::lock_guard lk(m_);
        ended_ = true;
        cv_.notify_all();
    }

private:
    void add(bool spare) {
        runners_.fetch_add(1);
        // The thread holds the runners and the link until it leaves, and the
        // count until after both.
        std::thread([self = shared_from_this(), counted = counted_, spare]() mutable {
            run(*self->link_, spare, *self);
            self.reset();
            counted.reset();
        }).detach();
    }

    static void run(RelayLinkImpl& link, bool spare, RelayRunners& self) {
        for (;;) {
            std::size_t ran = 0;
            try {
                ran = link.ioc.run_one_for(std::chrono::milliseconds(500));
            } catch (const std::exception& e) {
                relay_client_log()->error("Tunnel session task failed: {}", e.what());
                continue;
            }
            if (link.ioc.stopped()) break;  // out of work: the session and its requests are over
            if (ran == 0 && spare) {
                // Half a second without work: leave, unless that would leave
                // no runner outside a request.
                auto n = self.runners_.load();
                if (n > 1 && self.in_task_.load() < n - 1 && self.runners_.compare_exchange_strong(n, n - 1)) return;
            }
        }
        self.runners_.fetch_sub(1);
    }

    std::shared_ptr<RelayLinkImpl> link_;
    const std::size_t most_;
    std::shared_ptr<void> counted_;
    std::atomic<std::size_t> in_task_{0};
    std::atomic<std::size_t> runners_{0};
    std::atomic<std::uint64_t> progress_{0};
    std::atomic<bool> watch_sleeping_{false};
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;
};

// One relay connection in use: reads requests, starts each as a task on the
// runners, and writes answers, pongs and pings, each message whole.
class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    RelaySession(std::shared_ptr<RelayLinkImpl> link, std::shared_ptr<RelayRunners> runners,
                 const http::Service& service, const RelayClientOptions& options, std::uint16_t port,
                 std::string public_host)
        : link_(std::move(link)), runners_(std::move(runners)), service_(service),
          ping_interval_(options.ping_interval),
          max_in_flight_(options.max_in_flight), to_{link_->peer_address, std::move(public_host), port},
          strand_(link_->ws.get_executor()), ping_(strand_), work_(net::make_work_guard(link_->ioc)) {}

    std::future<SessionOutcome> ended() { return ended_promise_.get_future(); }

    void start() {
        net::post(strand_, [self = shared_from_this()] {
            // A stop raised before the supervisor got here is already in the
            // strand, ahead of this: nothing is armed after it.
            if (self->ended_) return;
            self->arm_ping();
            self->read_next();
        });
    }

    // From any thread. The handler holds the session weakly: one posted after
    // the runners have left is never run, and must not keep it alive.
    void stop_requested() {
        net::post(strand_, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->ended_) return;
            relay_client_log()->info("Tunnel shutdown requested");
            self->end(SessionOutcome::Stopped);
        });
    }

private:
    struct Outgoing {
        bool ping;
        // Holds a place among the requests in flight until its write starts:
        // the relay can see the answer, and send the next request, before
        // the write's own completion has run.
        bool counted;
        std::string text;
    };

    void end(SessionOutcome o) {
        if (ended_) return;
        ended_ = true;
        ping_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(link_->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(link_->ws).socket().close(ec);
        // The runners end once the stream's last handlers and the requests
        // still in flight are done.
        work_.reset();
        runners_->session_ended();
        ended_promise_.set_value(o);
    }

    // Each tick sends a ping, whose pong the relay owes before the next. A
    // whole interval without a byte from the relay (no pong, no rest of a
    // frame under way, no closing handshake) is a link that has stopped: the
    // session ends as lost, and the supervisor reconnects.
    void arm_ping() {
        ping_.expires_after(ping_interval_);
        ping_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->ended_) return;
            const auto heard = self->link_->ws.next_layer().bytes_read();
            if (self->pinged_ && heard == self->heard_at_ping_) {
                relay_client_log()->warn("Relay connection lost: nothing received for {} ms",
                                         self->ping_interval_.count());
                self->end(SessionOutcome::Lost);
                return;
            }
            self->pinged_ = true;
            self->heard_at_ping_ = heard;
            self->queue_.push_back({true, false, {}});
            self->write_next();
            self->arm_ping();
        });
    }

    void read_next() {
        link_->ws.async_read(link_->buffer,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ended_) return;
        if (ec) {
            relay_client_log()->warn("Relay connection lost");
            end(SessionOutcome::Lost);
            return;
        }
        const bool text = link_->ws.got_text();
        std::string message;
        if (text) message = beast::buffers_to_string(link_->buffer.data());
        link_->buffer.consume(link_->buffer.size());
        read_next();
        if (text) accept(message);
    }

    void accept(const std::string& message) {
        auto request = decode_request(message);
        if (!request) return;  // not ours: no answer, the connection stays
        if (in_flight_ >= max_in_flight_) {
            queue_.push_back({false, false, encode_response(busy_tunnel_response(request->id))});
            write_next();
            return;
        }
        ++in_flight_;
        // Deferred: run by this thread as soon as it leaves the strand.
        net::defer(link_->ioc, [self = shared_from_this(), req = std::move(*request)]() mutable {
            self->runners_->task_started();
            auto text = encode_response(forward_tunnel_request(self->service_, req, self->to_));
            self->runners_->task_ended();
            net::dispatch(self->strand_, [self, text = std::move(text)]() mutable {
                self->queue_.push_back({false, true, std::move(text)});
                self->write_next();
            });
        });
    }

    // Everything queued goes out as one batch: each message whole, in
    // order, into the write-behind buffer, which the TLS stream then takes in
    // one write. The next batch waits for this one to be on the wire, so the
    // buffer never holds more than one batch and a pong.
    void write_next() {
        if (writing_ || ended_ || queue_.empty()) return;
        writing_ = true;
        batch_.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
        queue_.clear();
        for (const auto& item : batch_)
            if (item.counted && in_flight_ > 0) --in_flight_;
        write_item(0);
    }

    void write_item(std::size_t i) {
        if (i == batch_.size()) {
            link_->ws.next_layer().when_written(
                [self = shared_from_this()](beast::error_code ec) { self->on_written(ec); });
            return;
        }
        auto next = [self = shared_from_this(), i](beast::error_code ec, std::size_t = 0) {
            if (ec) return self->on_written(ec);
            self->write_item(i + 1);
        };
        if (batch_[i].ping) {
            link_->ws.async_ping({}, [next](beast::error_code ec) { next(ec); });
        } else {
            link_->ws.text(true);
            link_->ws.async_write(net::buffer(batch_[i].text), next);
        }
    }

    void on_written(beast::error_code ec) {
        writing_ = false;
        const bool had_ping = std::any_of(batch_.begin(), batch_.end(), [](const Outgoing& o) { return o.ping; });
        batch_.clear();
        if (ec && had_ping && !ended_) {
            end(SessionOutcome::Lost);  // a ping that cannot be written: the link is gone
            return;
        }
        write_next();
    }

    const std::shared_ptr<RelayLinkImpl> link_;
    const std::shared_ptr<RelayRunners> runners_;
    const http::Service& service_;
    const std::chrono::milliseconds ping_interval_;
    const std::size_t max_in_flight_;
    const RelayedTo to_;
    const net::any_io_executor strand_;
    net::steady_timer ping_;
    net::executor_work_guard<net::io_context::executor_type> work_;
    std::promise<SessionOutcome> ended_promise_;
    // Below: the strand's alone.
    std::deque<Outgoing> queue_;
    std::vector<Outgoing> batch_;
    bool writing_ = false;
    bool ended_ = false;
    std::size_t in_flight_ = 0;
    bool pinged_ = false;
    std::uint64_t heard_at_ping_ = 0;
};

class RelayTunnelEngine final : public TunnelEngine, public std::enable_shared_from_this<RelayTunnelEngine> {
public:
    RelayTunnelEngine(const http::Service& service, RelayClientOptions options)
        : service_(service), options_(std::move(options)),
          ctx_(std::make_shared<ssl::context>(ssl::context::tls_client)) {
        ctx_->set_default_verify_paths();
        ctx_->set_verify_mode(ssl::verify_peer);
        if (!options_.extra_trusted_pem.empty())
            ctx_->add_certificate_authority(net::buffer(options_.extra_trusted_pem));
    }

    std::string relay_url() override { return relay_url_setting(); }
    std::string relay_domain() override { return relay_domain_setting(); }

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
        std::thread([self = shared_from_this(), link = std::move(link), stop, url, local_port,
                     counted = relay_counted_run()]() mutable {
            SupervisorParts parts;
            parts.run_session = [&](std::unique_ptr<RelayLink> l) {
                return self->run_session(std::move(l), *stop, local_port, url->get());
            };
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
            self.reset();
            counted.reset();
        }).detach();
    }

private:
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

        auto& tls = link.ws.next_layer().next_layer();
        if (!SSL_set_tlsext_host_name(tls.native_handle(), address.host.c_str()))
            throw core::Failure("relay host name not usable for TLS");
        tls.set_verify_callback(ssl::host_name_verification(address.host));
        tcp_layer.expires_after(limit);
        tls.async_handshake(ssl::stream_base::client, [&](beast::error_code e) { ec = e; });
        link.ioc.restart();
        link.ioc.run();
        if (ec) throw beast::system_error(ec);

        tcp_layer.expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = limit;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        link.ws.set_option(t);
        // The standard handshake only: no agent name, no cookie, no credentials.
        link.ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
        link.ws.read_message_max(options_.max_message_bytes);
        link.ws.auto_fragment(false);
        link.ws.async_handshake(address.host_header, address.target, [&](beast::error_code e) { ec = e; });
        link.ioc.restart();
        link.ioc.run();
        if (ec) throw beast::system_error(ec);
    }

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
        if (timed_out) throw core::Failure(std::string(kRelayWelcomeTimeout));
        throw core::Failure(std::string(kRelayClosedBeforeWelcome));
    }

    // `public_url`: the address of this connection's welcome; a relayed
    // request is this program's only when sent to its host.
    SessionOutcome run_session(std::unique_ptr<RelayLink> base, const StopSignal& stop, std::uint16_t port,
                               std::string_view public_url) {
        std::shared_ptr<RelayLinkImpl> link(static_cast<RelayLinkImpl*>(base.release()));
        link->ioc.restart();
        auto runners = std::make_shared<RelayRunners>(link, options_.max_in_flight + 1);
        std::string_view host = public_url;
        if (host.starts_with("https://")) host.remove_prefix(8);
        auto session = std::make_shared<RelaySession>(link, runners, service_, options_, port, std::string(host));
        auto ended = session->ended();
        std::weak_ptr<RelaySession> weak = session;
        const auto watch = stop.watch([weak] {
            if (auto s = weak.lock()) s->stop_requested();
        });
        session->start();
        session.reset();
        link.reset();
        runners->start(relay_counted_run());
        runners->watch(ended, std::chrono::milliseconds(1));
        stop.unwatch(watch);
        return ended.get();
    }

    const http::Service& service_;
    RelayClientOptions options_;
    std::shared_ptr<ssl::context> ctx_;
};

}  // namespace

std::string relay_url_setting() { return relay_env_or("MERVANE_RELAY_URL", kDefaultRelayUrl); }
std::string relay_domain_setting() { return relay_env_or("MERVANE_RELAY_DOMAIN", kDefaultRelayDomain); }

std::shared_ptr<TunnelEngine> make_relay_engine(const http::Service& service, RelayClientOptions options) {
    return std::make_shared<RelayTunnelEngine>(service, std::move(options));
}

std::shared_ptr<void> bind_relay_engine(const http::Service& service) {
    auto engine = make_relay_engine(service);
    set_tunnel_engine(engine);
    std::weak_ptr<TunnelEngine> weak = engine;
    return std::shared_ptr<void>(nullptr, [weak](void*) {
        close_tunnel();
        if (auto e = weak.lock(); e && e == tunnel_engine()) set_tunnel_engine(nullptr);
    });
}

bool wait_relay_supervisors_ended(std::chrono::milliseconds timeout) {
    auto& c = relay_supervisor_count();
    std::unique_lock lk(c.m);
    return c.cv.wait_for(lk, timeout, [&] { return c.running == 0; });
}

}  // namespace mervane::tunnel
