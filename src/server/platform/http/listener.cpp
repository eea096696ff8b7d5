#include "platform/http/listener.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/error_response.hpp"
#include "platform/http/head_check.hpp"
#include "platform/http/own_names.hpp"
#include "platform/http/service.hpp"
#include "platform/logging/log.hpp"

namespace mervane::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Named, not anonymous: Listener::Impl holds these, and a class with
// linkage may not hold a member of a type that has none.
namespace listener_detail {

const auto& listener_log() {
    static auto lg = logging::logger("mervane_desktop::server::http");
    return lg;
}

using ReqParser = bhttp::request_parser<bhttp::string_body>;

// Bodies up to this size are copied behind the head so one write sends both.
constexpr std::size_t kInlineBody = 64 * 1024;

void append_head(std::string& out, const Response& r, bool close, std::size_t body_size) {
    out += "HTTP/1.1 ";
    out += std::to_string(r.status);
    out += ' ';
    out += reason_phrase(r.status);
    out += "\r\n";
    for (auto& h : r.headers) {
        if (iequals(h.name, "content-length") || iequals(h.name, "connection") || iequals(h.name, "transfer-encoding"))
            continue;
        out += h.name;
        out += ": ";
        out += h.value;
        out += "\r\n";
    }
    out += "content-length: ";
    out += std::to_string(body_size);
    out += "\r\n";
    if (close) out += "connection: close\r\n";
    out += "\r\n";
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

class Session;

// Shared by the listener and its sessions: what is open and buffered now.
struct Occupancy {
    std::atomic<std::size_t> connections{0};
    // Of those, the idle ones told to close to make room: their places count
    // as free from that moment, though the sockets go a moment later.
    std::atomic<std::size_t> closing{0};
    // Of those, the window's taken beyond the limit (ListenerOptions::window_places).
    std::atomic<std::size_t> beyond_limit{0};
    std::size_t open() const {
        const std::size_t all = connections.load(), going = closing.load();
        return all > going ? all - going : 0;
    }
    std::mutex mutex;  // guards the two maps and large_bodies' test-and-take
    std::size_t large_bodies = 0;
    std::map<std::string, std::size_t, std::less<>> per_address;  // admitted connections
    std::map<std::string, std::size_t, std::less<>> large_per_user;

    // Counts one more connection of the address unless it has `cap` already.
    bool admit(const std::string& address, std::size_t cap) {
        std::lock_guard lk(mutex);
        auto& n = per_address[address];
        if (n >= cap) return false;
        ++n;
        return true;
    }
    void release(const std::string& address) {
        std::lock_guard lk(mutex);
        if (auto it = per_address.find(address); it != per_address.end() && --it->second == 0) per_address.erase(it);
    }
};

constexpr std::string_view kBusyText = "Máy chủ đang nhận nhiều tệp lớn cùng lúc. Vui lòng thử lại sau ít phút.";
constexpr std::string_view kUserLargeBodyText =
    "Bạn đang gửi một tệp lớn khác. Vui lòng chờ tệp đó gửi xong rồi thử lại.";
constexpr std::string_view kAddressFullText =
    "Máy này đang mở quá nhiều kết nối tới máy chủ. Vui lòng đóng bớt cửa sổ hoặc thử lại sau ít phút.";
constexpr std::string_view kReserveOnlyText = "Máy chủ đang có quá nhiều kết nối. Vui lòng thử lại sau ít phút.";

// How a connection was let in: on a place of its own, on a reserved place,
// past its address's share or past the limit (the last two serve only the
// window, and a preflight that asks nothing of the server).
enum class Admission { full, reserve_only, address_full, beyond_limit };

// The listener's own loopback test: 127.0.0.0/8 or ::1, as the text of a
// socket's peer address (always a well-formed address).
bool is_loopback_peer(std::string_view ip) { return ip == "::1" || ip.starts_with("127."); }

// Compares in time that does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// After a refusal sent in place of an unread body, at most this much of the
// body is read and dropped (so the client sees the answer rather than a
// reset) before the connection closes.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::seconds kDrainTime{2};

// Deadlines without a timer per operation: each session keeps its deadline in
// an atomic, and one sweep a quarter second closes the sessions past theirs.
// Re-arming a timer for every read and write costs more than answering a
// small request.
class SessionRegistry {
public:
    std::list<std::weak_ptr<Session>>::iterator add(std::weak_ptr<Session> s) {
        std::lock_guard lock(mutex_);
        return sessions_.insert(sessions_.end(), std::move(s));
    }
    void remove(std::list<std::weak_ptr<Session>>::iterator it) {
        std::lock_guard lock(mutex_);
        sessions_.erase(it);
    }
    void sweep(int64_t now);
    void close_all();
    // Closes up to `count` connections waiting idle between requests, those
    // idle the longest first; only those from `address` when one is given.
    void close_idle(std::size_t count, const std::string* address = nullptr);
    // Closes up to `count` connections still waiting for their first whole
    // head and opened at least `grace_ms` before `now`: first those of an
    // address with more than `share` waiting, then the oldest; only those
    // from `address` when one is given. Returns how many it closed.
    std::size_t close_waiting_heads(std::size_t count, int64_t now, int64_t grace_ms, std::size_t share,
                                    const std::string* address = nullptr);
    // Every connection still waiting for its first head gets the pressed
    // deadline, counted from its start, if that comes sooner.
    void press_heads(int64_t pressed_ms);
    // From now on no connection waits for a next request: the idle ones
    // close at once, the others after their answer.
    void drain();
    bool draining() const { return draining_.load(std::memory_order_relaxed); }
    // The order connections came in (many come within one millisecond).
    std::uint64_t next_arrival() { return arrivals_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::vector<std::shared_ptr<Session>> live();
    std::atomic<bool> draining_{false};
    std::atomic<std::uint64_t> arrivals_{0};
    std::mutex mutex_;
    std::list<std::weak_ptr<Session>> sessions_;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Service& service, const ListenerOptions& opt, SessionRegistry& registry,
            Occupancy& occupancy, std::string address, Admission admission, bool pressed)
        : socket_(std::move(socket)), service_(service), opt_(opt), registry_(registry), occupancy_(occupancy),
          address_(std::move(address)), admission_(admission), pressed_(pressed) {
        occupancy_.connections.fetch_add(1);
        if (admission_ == Admission::beyond_limit) occupancy_.beyond_limit.fetch_add(1);
    }
    ~Session() {
        if (closing_idle_.load()) occupancy_.closing.fetch_sub(1);
        if (admission_ == Admission::beyond_limit) occupancy_.beyond_limit.fetch_sub(1);
        release_large_slot();
        give_back_address();
        occupancy_.connections.fetch_sub(1);
        if (registered_) registry_.remove(slot_);
    }

    void start() {
        slot_ = registry_.add(weak_from_this());
        registered_ = true;
        read_head(true);
    }

    // Called by the sweep: ends the connection when its deadline has passed.
    void expire_if_due(int64_t now) {
        int64_t d = deadline_.load(std::memory_order_relaxed);
        if (d == 0 || d > now) return;
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
    }
    void force_close() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
    }
    // Since when the connection waits idle for its next request; 0 while a
    // request is under way (or the first has not come yet).
    int64_t idle_since() const { return idle_since_.load(std::memory_order_relaxed); }
    // Closes the connection to make room if it is still idle since `since`;
    // false when a request came meanwhile.
    bool close_if_idle_since(int64_t since) {
        if (!idle_since_.compare_exchange_strong(since, 0)) return false;
        closing_idle_.store(true);
        occupancy_.closing.fetch_add(1);
        // Its address's place is free from now on, not when the close is done,
        // so that the newcomer it makes room for is admitted.
        give_back_address();
        force_close();
        return true;
    }
    const std::string& address() const { return address_; }
    // Since when the connection waits for its first whole head; 0 once it came.
    int64_t waiting_head_since() const { return head_state_.load(std::memory_order_relaxed) == 0 ? started_ms_ : 0; }
    std::uint64_t arrival() const { return arrival_; }
    // Closes the connection to make room if its first head has still not come;
    // false when it came meanwhile.
    bool close_if_waiting_head() {
        int expected = 0;
        if (!head_state_.compare_exchange_strong(expected, 2)) return false;
        closing_idle_.store(true);
        occupancy_.closing.fetch_add(1);
        give_back_address();
        force_close();
        return true;
    }
    // Brings the first head's deadline forward to `pressed_ms` after the
    // start. Once the head is in, its later deadlines are its own: the swap
    // only replaces the head deadline it saw.
    void press_head(int64_t pressed_ms) {
        const int64_t limit = started_ms_ + pressed_ms;
        int64_t d = deadline_.load(std::memory_order_relaxed);
        while (head_state_.load() == 0 && d > limit && !deadline_.compare_exchange_weak(d, limit)) {}
    }
    // A connection waiting for a request head holds no work: a drain ends it.
    void close_if_idle() {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->idle_) self->close();
        });
    }

private:
    void give_back_address() {
        if ((admission_ == Admission::full || admission_ == Admission::reserve_only) &&
            !address_given_back_.exchange(true))
            occupancy_.release(address_);
    }
    // The first head's limit: shorter when places ran short as the connection
    // came, or when it came past its share or the limit.
    std::chrono::seconds first_head_timeout() const {
        if (pressed_ || admission_ == Admission::address_full || admission_ == Admission::beyond_limit)
            return std::min(opt_.header_timeout, opt_.pressed_header_timeout);
        return opt_.header_timeout;
    }
    bool carries_window_key() const {
        if (opt_.window_key.empty() || !is_loopback_peer(address_)) return false;
        auto key = req_.header("x-mervane-window");
        return key && same_key(*key, opt_.window_key);
    }
    void arm(std::chrono::seconds s) { deadline_.store(now_ms() + s.count() * 1000, std::memory_order_relaxed); }
    void disarm() { deadline_.store(0, std::memory_order_relaxed); }

    void read_head(bool first) {
        if (registry_.draining()) return close();
        idle_ = true;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(opt_.header_limit));
        parser_->body_limit(boost::none);
        // Between requests the idle limit applies; a first request must
        // arrive within the head limit.
        arm(first ? first_head_timeout() : opt_.idle_timeout);
        // Idle only with nothing of a next request in hand (pipelined bytes
        // are a request under way).
        if (!first && buffer_.size() == 0) idle_since_.store(now_ms(), std::memory_order_relaxed);
        bhttp::async_read_header(socket_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        idle_ = false;
        // Closed to make room while its first head was on the way.
        if (head_state_.exchange(1) == 2) return close();
        // A connection closed to make room answers nothing more, even when a
        // request crossed the close on the way.
        if (idle_since_.exchange(0) == 0 && closing_idle_.load()) return close();
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
            return close();
        if (ec == bhttp::error::header_limit) return refuse(431, "Request Header Fields Too Large");
        if (ec) return refuse(400, "Bad Request");

        auto& msg = parser_->get();
        req_ = Request{};
        req_.method = std::string(msg.method_string());
        req_.target = std::string(msg.target());
        auto q = req_.target.find('?');
        req_.path = req_.target.substr(0, q);
        if (q != std::string::npos) req_.query = req_.target.substr(q + 1);
        req_.version = msg.version();
        for (auto& f : msg) req_.headers.push_back({std::string(f.name_string()), std::string(f.value())});
        beast::error_code aec;
        auto ep = socket_.remote_endpoint(aec);
        if (!aec) {
            req_.remote_addr = address_.empty() ? ep.address().to_string() : address_;
            req_.remote_port = ep.port();
        }
        keep_alive_ = msg.keep_alive();
        // A page of another name pointed at this PC: nothing of it is served,
        // not even a preflight or a file of the interface.
        if (opt_.own_names_only && !names_this_listener()) return refuse_unread(foreign_host_response());
        req_.from_window = carries_window_key();
        // What the head's route declares decides a reserved place.
        req_.matched = service_.match(req_.method, req_.path);
        if (admission_ != Admission::full) {
            // A preflight costs an answer from the headers alone, and the
            // window's own requests wait on it.
            const bool preflight = req_.method == "OPTIONS" && req_.header("access-control-request-method");
            const bool served =
                req_.from_window || preflight ||
                (admission_ == Admission::reserve_only && opt_.serves_in_reserve && opt_.serves_in_reserve(req_));
            if (!served) {
                auto r = admission_ == Admission::address_full ? error_body_response(429, kAddressFullText)
                                                               : error_body_response(503, kReserveOnlyText);
                r.set_header("retry-after", "5");
                return refuse_unread(std::move(r));
            }
            // Such a place serves the one request its head showed, then goes
            // back for the next health check or sign-in.
            keep_alive_ = false;
        }

        req_.body_limit = service_.body_limit_for(req_.method, req_.path);
        if (parser_->is_done()) return run();
        auto len = parser_->content_length();
        // Whoever may not reach the route, or may not send that much, never
        // gets a body buffered.
        std::optional<Response> refusal;
        {
            UnreadBody unread;
            if (len) unread.announced_length = static_cast<std::size_t>(*len);
            UnreadBodyScope scope(unread);
            refusal = service_.check_head(req_);
        }
        if (refusal) return refuse_unread(std::move(*refusal));
        const std::size_t limit = req_.body_limit;  // the head check may have lowered it
        if (len && *len > limit) {
            // The body is not read at all; the connection cannot be reused.
            req_.body_state = BodyState::TooLarge;
            keep_alive_ = false;
            return run();
        }
        const bool large = len ? *len > opt_.large_body_bytes : limit > opt_.large_body_bytes;
        if (large) {
            // Whose body it is: the signed-in account the head check found,
            // else the address (such a body is bounded small by then anyway).
            std::string owner = req_.active_user_id ? "u:" + *req_.active_user_id : "a:" + address_;
            switch (take_large_slot(std::move(owner))) {
                case LargeSlot::taken: break;
                case LargeSlot::user_has_one:
                    return refuse_unread(plain_text_response(429, std::string(kUserLargeBodyText)));
                case LargeSlot::all_taken: return refuse_unread(plain_text_response(503, std::string(kBusyText)));
            }
        }
        if (auto expect = msg[bhttp::field::expect]; iequals(expect, "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            arm(opt_.write_timeout);
            asio::async_write(socket_, asio::buffer(kContinue),
                              [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                  if (wec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        parser_->body_limit(req_.body_limit);
        body_start_ms_ = now_ms();
        read_body_some();
    }

    // Piece by piece, each piece moving the deadline by what it brought: the
    // body so far must have come at the least rate, after the grace.
    void read_body_some() {
        const auto received = static_cast<int64_t>(parser_->get().body().size());
        const int64_t rate = static_cast<int64_t>(std::max<std::size_t>(1, opt_.body_min_rate));
        deadline_.store(body_start_ms_ + opt_.body_grace.count() * 1000 + received / rate * 1000 +
                            (received % rate) * 1000 / rate,
                        std::memory_order_relaxed);
        bhttp::async_read_some(socket_, buffer_, *parser_,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                   if (ec || self->parser_->is_done()) return self->on_body(ec);
                                   self->read_body_some();
                               });
    }

    void on_body(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) {
            req_.body_state = BodyState::TooLarge;
            keep_alive_ = false;
            return run();
        }
        if (ec) {
            // A lost or timed-out connection just closes; chunk syntax errors
            // and the like reach the handler as an unreadable body.
            if (ec == asio::error::eof || ec == bhttp::error::partial_message || ec == asio::error::connection_reset ||
                ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
                return close();
            req_.body_state = BodyState::Unreadable;
            req_.body_error = ec.message();
            keep_alive_ = false;
            return run();
        }
        req_.body = std::move(parser_->get().body());
        run();
    }

    // The whole request is in: the chain runs here, synchronously, on this
    // connection's strand; other connections go on on the other threads.
    void run() {
        disarm();
        Response resp = service_.handle(req_);
        // The body is done with: its memory and its slots go now, not when
        // the next request arrives.
        std::string().swap(req_.body);
        req_.work_hold.reset();
        release_large_slot();
        if (req_.method == "HEAD") resp.omit_body = true;
        write(std::move(resp));
    }

    void write(Response resp) {
        bool close = !keep_alive_ || registry_.draining();
        auto body = resp.body_view();
        bool send_body = !resp.omit_body && resp.status != 204 && resp.status != 304 && resp.status >= 200;
        // A HEAD answer announces the length of the body it leaves out.
        std::size_t announced = (send_body || resp.omit_body) ? body.size() : 0;
        out_head_.clear();
        append_head(out_head_, resp, close, announced);
        std::vector<asio::const_buffer> bufs;
        if (send_body && !body.empty() && body.size() <= kInlineBody) {
            out_head_.append(body.data(), body.size());
            send_body = false;
        }
        out_resp_ = std::move(resp);
        bufs.push_back(asio::buffer(out_head_));
        if (send_body && !body.empty()) {
            auto b = out_resp_.body_view();
            bufs.push_back(asio::buffer(b.data(), b.size()));
        }
        arm(opt_.write_timeout);
        asio::async_write(socket_, bufs, [self = shared_from_this(), close](beast::error_code ec, std::size_t) {
            self->out_resp_ = Response{};
            if (!ec && close && self->drain_after_write_) return self->drain();
            if (ec || close) return self->close();
            self->read_head(false);
        });
    }

    // Answers in place of a body that stays unread; the connection then
    // closes, since the rest of the body would be taken for a next request.
    bool names_this_listener() {
        const auto host = single_host(req_);
        beast::error_code ec;
        const auto local = socket_.local_endpoint(ec);
        return host && !ec && is_own_host(*host, local.address().to_string(), local.port());
    }

    void refuse_unread(Response resp) {
        req_.work_hold.reset();
        keep_alive_ = false;
        drain_after_write_ = true;
        write(std::move(resp));
    }

    // Reads and drops a bounded tail of the unread body after the answer, so
    // a client still sending sees the answer instead of a connection reset.
    void drain() {
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        deadline_.store(now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime).count(),
                        std::memory_order_relaxed);
        drain_more();
    }
    void drain_more() {
        if (!drain_buf_) drain_buf_ = std::make_unique<std::array<char, 16 * 1024>>();
        socket_.async_read_some(asio::buffer(*drain_buf_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= kDrainBytes) return self->close();
                                    self->drain_more();
                                });
    }

    enum class LargeSlot { taken, user_has_one, all_taken };
    LargeSlot take_large_slot(std::string owner) {
        std::lock_guard lk(occupancy_.mutex);
        auto& mine = occupancy_.large_per_user[owner];
        if (mine >= 1) return LargeSlot::user_has_one;
        if (occupancy_.large_bodies >= opt_.max_large_bodies) {
            occupancy_.large_per_user.erase(owner);
            return LargeSlot::all_taken;
        }
        ++mine;
        ++occupancy_.large_bodies;
        large_owner_ = std::move(owner);
        holds_large_slot_ = true;
        return LargeSlot::taken;
    }
    void release_large_slot() {
        if (!holds_large_slot_) return;
        holds_large_slot_ = false;
        std::lock_guard lk(occupancy_.mutex);
        --occupancy_.large_bodies;
        if (auto it = occupancy_.large_per_user.find(large_owner_);
            it != occupancy_.large_per_user.end() && --it->second == 0)
            occupancy_.large_per_user.erase(it);
    }

    // A plain answer from the listener itself, then the connection closes.
    void refuse(int status, std::string text) {
        keep_alive_ = false;
        write(plain_text_response(status, std::move(text)));
    }

    void close() {
        disarm();
        release_large_slot();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        socket_.close(ec);
    }

    tcp::socket socket_;
    const Service& service_;
    const ListenerOptions& opt_;
    SessionRegistry& registry_;
    Occupancy& occupancy_;
    const std::string address_;  // the TCP peer's address, without port
    const Admission admission_;
    const bool pressed_;  // places were short when it came
    const int64_t started_ms_ = now_ms();
    const std::uint64_t arrival_ = registry_.next_arrival();
    // 0 while the first whole head has not come, 1 once it has, 2 once closed
    // to make room before it came.
    std::atomic<int> head_state_{0};
    std::string large_owner_;
    int64_t body_start_ms_ = 0;
    bool holds_large_slot_ = false;
    bool drain_after_write_ = false;
    std::size_t drained_ = 0;
    std::unique_ptr<std::array<char, 16 * 1024>> drain_buf_;
    std::list<std::weak_ptr<Session>>::iterator slot_;
    bool registered_ = false;
    std::atomic<int64_t> deadline_{0};
    std::atomic<int64_t> idle_since_{0};
    std::atomic<bool> closing_idle_{false};
    std::atomic<bool> address_given_back_{false};
    beast::flat_buffer buffer_;
    std::optional<ReqParser> parser_;
    Request req_;
    Response out_resp_;
    std::string out_head_;
    bool keep_alive_ = true;
    bool idle_ = false;  // waiting for a request head (touched on the strand only)
};

std::vector<std::shared_ptr<Session>> SessionRegistry::live() {
    std::vector<std::shared_ptr<Session>> out;
    std::lock_guard lock(mutex_);
    for (auto& w : sessions_)
        if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
}

// Each walks a copy taken under the lock: a session released here may
// unregister itself.
void SessionRegistry::sweep(int64_t now) {
    for (auto& s : live()) s->expire_if_due(now);
}

void SessionRegistry::close_idle(std::size_t count, const std::string* address) {
    std::vector<std::pair<int64_t, std::shared_ptr<Session>>> idle;
    for (auto& s : live())
        if (const auto since = s->idle_since(); since != 0 && (!address || s->address() == *address))
            idle.emplace_back(since, std::move(s));
    const auto take = std::min(count, idle.size());
    std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(take), idle.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t closed = 0;
    for (auto& [since, s] : idle) {
        if (closed == count) break;
        if (s->close_if_idle_since(since)) ++closed;
    }
}

std::size_t SessionRegistry::close_waiting_heads(std::size_t count, int64_t now, int64_t grace_ms, std::size_t share,
                                                 const std::string* address) {
    if (count == 0) return 0;
    struct Waiting {
        int64_t since;
        std::shared_ptr<Session> session;
    };
    std::vector<Waiting> old_enough;
    std::map<std::string_view, std::size_t> per_address;  // every one waiting, young ones too
    const auto sessions = live();
    for (const auto& s : sessions) {
        const auto since = s->waiting_head_since();
        if (since == 0 || (address && s->address() != *address)) continue;
        ++per_address[s->address()];
        if (now - since >= grace_ms) old_enough.push_back({since, s});
    }
    const auto over_share = [&](const Waiting& w) { return per_address[w.session->address()] > share; };
    std::sort(old_enough.begin(), old_enough.end(), [&](const Waiting& a, const Waiting& b) {
        const bool ao = over_share(a), bo = over_share(b);
        if (ao != bo) return ao;
        return a.session->arrival() < b.session->arrival();
    });
    std::size_t closed = 0;
    for (auto& w : old_enough) {
        if (closed == count) break;
        if (w.session->close_if_waiting_head()) ++closed;
    }
    return closed;
}

void SessionRegistry::press_heads(int64_t pressed_ms) {
    for (auto& s : live()) s->press_head(pressed_ms);
}

void SessionRegistry::close_all() {
    for (auto& s : live()) s->force_close();
}

void SessionRegistry::drain() {
    draining_.store(true, std::memory_order_relaxed);
    for (auto& s : live()) s->close_if_idle();
}

}  // namespace listener_detail

struct Listener::Impl {
    const Service& service;
    ListenerOptions opt;
    // Before the io_context: sessions still queued in it unregister themselves
    // when it is destroyed.
    listener_detail::SessionRegistry registry;
    listener_detail::Occupancy occupancy;
    asio::io_context ioc;
    tcp::acceptor acceptor;
    asio::steady_timer sweeper;
    asio::steady_timer accept_pause;
    // Touched only by the accept chain (one accept outstanding at a time).
    bool accept_failing = false;
    bool full_logged = false;
    bool pressed = false;                       // places were short at the last accept
    std::set<std::string> address_full_logged;  // said once per spell and address
    std::vector<std::thread> threads;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;

    Impl(const Service& s, ListenerOptions o)
        : service(s), opt(std::move(o)), ioc(static_cast<int>(std::max(1u, opt.threads))), acceptor(ioc), sweeper(ioc),
          accept_pause(ioc) {
        try {
            tcp::endpoint ep(asio::ip::make_address(opt.address), opt.port);
            acceptor.open(ep.protocol());
            acceptor.set_option(asio::socket_base::reuse_address(true));
            acceptor.bind(ep);
            acceptor.listen(asio::socket_base::max_listen_connections);
        } catch (const boost::system::system_error& e) {
            // The operating system's own error ("Address already in use"),
            // as a standard error the rest of the program recognises.
            throw std::system_error(std::error_code(e.code()));
        }
    }

    void accept() {
        acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors (or the like): retrying at once would
                // spin on the same error. Pause, and say so once per spell.
                if (!accept_failing)
                    listener_detail::listener_log()->warn("accept failed: {}; retrying every 100 ms", ec.message());
                accept_failing = true;
                accept_pause.expires_after(std::chrono::milliseconds(100));
                accept_pause.async_wait([this](beast::error_code wec) {
                    if (!wec) accept();
                });
                return;
            }
            accept_failing = false;
            admit(std::move(socket));
            accept();
        });
    }

    // Where a new connection goes. Near the limit, connections that hold no
    // work give their places back: those still waiting for their first head
    // first, then those idle between requests, so that neither silent sockets
    // nor keep-alives held by others shut a newcomer out.
    void admit(tcp::socket socket) {
        using listener_detail::Admission;
        beast::error_code ec;
        auto peer = socket.remote_endpoint(ec);
        std::string address = ec ? std::string() : peer.address().to_string();
        if (opt.peer_address && !address.empty()) address = opt.peer_address(address);
        const int64_t now = listener_detail::now_ms();
        const int64_t grace = opt.head_grace.count();
        const auto pressed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::min(opt.header_timeout, opt.pressed_header_timeout))
                                    .count();
        std::size_t open = occupancy.open();
        const bool short_of_places = open + opt.reserved_connections >= opt.max_connections;
        if (short_of_places) {
            // From now on a silent socket keeps its place only briefly.
            if (!pressed) registry.press_heads(pressed_ms);
            std::size_t want = open + opt.reserved_connections + 1 - opt.max_connections;
            want -= std::min(want, registry.close_waiting_heads(want, now, grace, opt.waiting_head_share));
            if (want > 0) registry.close_idle(want);
            open = occupancy.open();
        }
        pressed = short_of_places;
        Admission admission = Admission::full;
        if (open >= opt.max_connections) {
            // Every place is at work. A connection from this PC may still be
            // the window's: it gets one of the window's few places beyond.
            if (listener_detail::is_loopback_peer(address) && occupancy.beyond_limit.load() < opt.window_places) {
                admission = Admission::beyond_limit;
            } else {
                if (!full_logged)
                    listener_detail::listener_log()->warn("{} connections open: closing new ones until some end",
                                                          opt.max_connections);
                full_logged = true;
                socket.close(ec);
                return;
            }
        } else {
            full_logged = false;
        }
        socket.set_option(tcp::no_delay(true), ec);
        bool address_pressed = false;
        if (admission == Admission::full) {
            // An address at its share first gives up its own oldest silent
            // socket, else its longest idle keep-alive: programs sharing this
            // PC's address (the window among them) are shut out only by
            // connections at work.
            bool admitted = occupancy.admit(address, opt.max_per_address);
            if (!admitted) {
                address_pressed = true;
                if (registry.close_waiting_heads(1, now, grace, 0, &address) == 0) registry.close_idle(1, &address);
                admitted = occupancy.admit(address, opt.max_per_address);
            }
            if (!admitted) {
                admission = Admission::address_full;
                if (!address_full_logged.count(address) && address_full_logged.size() < 64) {
                    listener_detail::listener_log()->warn("{} connections open from {}: answering new ones 429",
                                                          opt.max_per_address, address);
                    address_full_logged.insert(address);
                }
            } else {
                address_full_logged.erase(address);
                if (open + opt.reserved_connections >= opt.max_connections) admission = Admission::reserve_only;
            }
        }
        std::make_shared<listener_detail::Session>(std::move(socket), service, opt, registry, occupancy,
                                                   std::move(address), admission, short_of_places || address_pressed)
            ->start();
    }

    void sweep() {
        sweeper.expires_after(std::chrono::milliseconds(250));
        sweeper.async_wait([this](beast::error_code ec) {
            if (ec) return;
            registry.sweep(listener_detail::now_ms());
            sweep();
        });
    }
};

Listener::Listener(const Service& service, ListenerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {}

// A failure to stop the threads leaves nothing to recover: it terminates.
Listener::~Listener() { stop(); }  // NOLINT(bugprone-exception-escape)

uint16_t Listener::port() const { return impl_->acceptor.local_endpoint().port(); }

void Listener::start() {
    impl_->guard.emplace(impl_->ioc.get_executor());
    impl_->accept();
    impl_->sweep();
    for (unsigned i = 0; i < std::max(1u, impl_->opt.threads); ++i)
        impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

bool Listener::drain(std::chrono::milliseconds grace) {
    if (!impl_ || impl_->threads.empty()) return true;
    asio::post(impl_->ioc, [this] {
        beast::error_code ec;
        impl_->acceptor.close(ec);
        impl_->accept_pause.cancel();
    });
    impl_->registry.drain();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (impl_->occupancy.connections.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Listener::stop() {
    if (!impl_ || impl_->threads.empty()) return;
    asio::post(impl_->ioc, [this] {
        beast::error_code ec;
        impl_->acceptor.close(ec);
        impl_->sweeper.cancel();
        impl_->accept_pause.cancel();
    });
    impl_->registry.close_all();
    impl_->guard.reset();
    impl_->ioc.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
    impl_->threads.clear();
}

}  // namespace mervane::http
