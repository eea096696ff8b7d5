/*
 * Plays the server end of a WebSocket tunnel over TLS on the loopback address and measures how
 * fast the client behind it answers relayed requests. BenchRelay listens and runs one io_context
 * thread; the accepted connection becomes a BenchRelaySession, which does the TLS and WebSocket
 * handshakes and sends a first batch of requests. From then on each read takes the whole frames
 * out of in_, and an answer in time queues the next request into pending_, which flush writes out.
 * Once the deadline has passed and the open requests are back, report hands the figures to the
 * thread waiting in result() through a promise.
 */
#include "bench/tunnel/bench_relay.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ops/tunnel/relay_protocol.hpp"

namespace mervane::bench {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Sec-WebSocket-Accept of RFC 6455: base64 of the SHA-1 of key + GUID.
std::string bench_relay_accept_key(std::string_view key) {
    std::string in(key);
    in += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(in.data(), in.size(), digest, &n, EVP_sha1(), nullptr)) throw std::runtime_error("sha1");
    // Only the n bytes the digest filled are encoded, as raw bytes and not as hex text; the buffer
    // is sized for the longest digest there is.
    return tunnel::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), n));
}

// A server frame: final, unmasked.
void bench_relay_frame(std::string& out, unsigned opcode, std::string_view payload) {
    out += static_cast<char>(0x80 | opcode);
    const std::uint64_t n = payload.size();
    // The length takes the shortest of three forms, high byte first: 5 is the single byte 5, 300
    // is 126 followed by 0x01 0x2C, and anything above 65535 is 127 followed by eight bytes.
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int i = 7; i >= 0; --i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    out += payload;
}

// One tunnel connection. Its handlers run on the relay's single thread, so the fields need no
// lock. Each pending operation holds a shared_ptr to the session, which keeps the buffers alive
// until it completes; the session must therefore be owned by a shared_ptr before start() is
// called.
class BenchRelaySession : public std::enable_shared_from_this<BenchRelaySession> {
public:
    BenchRelaySession(tcp::socket socket, ssl::context& ctx, std::string request, int in_flight,
                      std::chrono::duration<double> run, std::promise<RelayedRun>& done)
        : tls_(std::move(socket), ctx), run_(run), in_flight_(in_flight), done_(done), give_up_(tls_.get_executor()) {
        // The request is cut once around its marker, so that each copy sent later is only head_, a
        // number and tail_ joined.
        const auto at = request.find("#ID#");
        if (at == std::string::npos) throw std::invalid_argument("request without #ID#");
        head_ = request.substr(0, at);
        tail_ = request.substr(at + 4);
    }

    void start() {
        tls_.next_layer().set_option(tcp::no_delay(true));
        tls_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->finish();
            bhttp::async_read(self->tls_, self->handshake_buf_, self->upgrade_,
                              [self](beast::error_code e, std::size_t) { self->on_upgrade_request(e); });
        });
    }

private:
    void on_upgrade_request(beast::error_code ec) {
        if (ec || !beast::websocket::is_upgrade(upgrade_)) return finish();
        pending_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   bench_relay_accept_key(upgrade_[bhttp::field::sec_websocket_key]) + "\r\n\r\n";
        // The answer to the upgrade goes alone, so the client's handshake
        // read ends where the frames begin.
        flush([self = shared_from_this()] {
            auto& s = *self;
            // The handshake read may have taken in bytes past the end of the upgrade request. They
            // are the start of the frame stream, so they go into in_ before read() appends
            // anything.
            if (s.handshake_buf_.size()) {
                const auto d = s.handshake_buf_.data();
                s.in_.append(static_cast<const char*>(d.data()), d.size());
            }
            bench_relay_frame(s.pending_, 1, R"({"type":"welcome","tunnel_id":"bench"})");
            s.start_ = Clock::now();
            s.deadline_ = s.start_ + std::chrono::duration_cast<Clock::duration>(s.run_);
            // This first batch sets the load: each answer before the deadline queues one
            // successor, which holds the number of open requests at in_flight_.
            for (int i = 0; i < s.in_flight_; ++i) s.queue_request();
            // A client that stops answering still ends the run.
            s.give_up_.expires_at(s.deadline_ + std::chrono::seconds(10));
            s.give_up_.async_wait([self](beast::error_code e) {
                if (!e) self->report();
            });
            s.flush({});
            s.read();
        });
    }

    void queue_request() {
        const long id = static_cast<long>(sent_.size());
        // The id is the index of this entry, which is how on_answer finds the time again. The
        // clock starts at queueing, so the wait behind a running write is part of the latency.
        sent_.push_back(Clock::now());
        std::string text = head_;
        text += std::to_string(id);
        text += tail_;
        bench_relay_frame(pending_, 1, text);
        ++outstanding_;
    }

    void read() {
        tls_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return self->finish();
            self->in_.append(self->chunk_.data(), n);
            if (!self->take_frames()) return self->finish();
            // One flush after all frames of this read, so the pongs and new requests they caused
            // leave together.
            self->flush({});
            if (self->timing_over_ && self->outstanding_ == 0) self->report();
            self->read();
        });
    }

    // Every whole frame received so far; false on a Close or a broken frame.
    bool take_frames() {
        std::size_t pos = 0;
        // A frame that is not whole yet ends the loop and stays in in_ for the next read; the
        // whole ones before it are erased together at the end.
        while (in_.size() - pos >= 2) {
            const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + pos);
            const std::size_t avail = in_.size() - pos;
            // The top bit of the second byte is the mask flag, the rest the length. For 0xFE the
            // rest is 126, so the length stands in the next two bytes: 0x01 0x2C gives 300. The
            // header is then 4 bytes, or 8 with the mask.
            std::uint64_t len = p[1] & 0x7F;
            std::size_t head = 2;
            if (len == 126) {
                if (avail < 4) break;
                len = (std::uint64_t{p[2]} << 8) | p[3];
                head = 4;
            } else if (len == 127) {
                if (avail < 10) break;
                len = 0;
                for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
                head = 10;
            }
            const bool masked = p[1] & 0x80;
            const std::size_t mask_at = head;
            if (masked) head += 4;
            if (avail < head + len) break;
            std::string payload(in_.data() + pos + head, len);
            if (masked)
                for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= static_cast<char>(p[mask_at + i % 4]);
            const unsigned opcode = p[0] & 0x0F;
            pos += head + len;
            if (!(p[0] & 0x80)) return false;  // the client sends every message as one frame
            if (opcode == 0x8) return false;
            // A pong must carry the payload of its ping.
            if (opcode == 0x9) bench_relay_frame(pending_, 0xA, payload);
            if (opcode == 0x1) on_answer(payload);
        }
        in_.erase(0, pos);
        return true;
    }

    void on_answer(const std::string& text) {
        const auto now = Clock::now();
        const auto at = text.find("\"id\":\"");
        long id = -1;
        if (at != std::string::npos) id = std::strtol(text.c_str() + at + 6, nullptr, 10);
        // An id that was never given out has no send time and closes no request, so it counts as
        // an error and leaves outstanding_ as it is.
        if (id < 0 || id >= static_cast<long>(sent_.size())) {
            ++errors_;
            return;
        }
        --outstanding_;
        if (!timing_over_) {
            if (text.find("\"status\":200") == std::string::npos) ++errors_;
            latencies_.push_back(std::chrono::duration<float, std::micro>(now - sent_[id]).count());
            // The first answer at or after the deadline is still measured and fixes elapsed_.
            // Those after it only lower outstanding_, so the rate is not thinned by the draining.
            if (now >= deadline_) {
                timing_over_ = true;
                elapsed_ = std::chrono::duration<double>(now - start_).count();
            } else {
                queue_request();
            }
        }
    }

    // Writes everything pending in one TLS write; what comes meanwhile waits
    // for the next.
    void flush(std::function<void()> then) {
        if (then) after_write_ = std::move(then);
        // Only one write may run on the stream at a time. A call during a write leaves its frames
        // in pending_, and the flush at the end of the write's handler sends them.
        if (writing_ || pending_.empty()) return;
        writing_ = true;
        writing_buf_.swap(pending_);
        pending_.clear();
        net::async_write(tls_, net::buffer(writing_buf_),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             // Cleared before the callback runs, because the callback flushes
                             // frames of its own. The flush after it then finds that write running
                             // and returns.
                             self->writing_ = false;
                             self->writing_buf_.clear();
                             if (ec) return self->finish();
                             if (auto f = std::move(self->after_write_)) {
                                 self->after_write_ = nullptr;
                                 f();
                             }
                             self->flush({});
                         });
    }

    // The connection stays up after the report, so that the client ends it
    // with its stop and not as a lost connection it would reconnect after.
    void finish() {
        // A failed read and a failed write can both end up here, so report() has to bear a second
        // call.
        report();
        beast::error_code ignored;
        tls_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        tls_.next_layer().close(ignored);
    }

    void report() {
        // The promise takes one value, and setting it again would throw. The first of the drained
        // run, the give-up timer and a lost connection reports; cancelling the timer completes its
        // wait with an error, which that handler ignores.
        if (reported_) return;
        reported_ = true;
        give_up_.cancel();
        RelayedRun r;
        // No answer closed the timing, so the run is counted up to now.
        if (!timing_over_) elapsed_ = std::chrono::duration<double>(Clock::now() - start_).count();
        std::sort(latencies_.begin(), latencies_.end());
        r.answers = latencies_.size();
        r.rps = elapsed_ > 0 ? latencies_.size() / elapsed_ : 0;
        if (!latencies_.empty()) {
            r.p50_us = latencies_[latencies_.size() / 2];
            r.p99_us = latencies_[std::min(latencies_.size() - 1, latencies_.size() * 99 / 100)];
        }
        // Requests still open count as failures: 3 wrong answers and 2 open requests make 5.
        r.errors = errors_ + static_cast<std::size_t>(std::max(0L, outstanding_));
        done_.set_value(r);
    }

    ssl::stream<tcp::socket> tls_;
    std::chrono::duration<double> run_;
    int in_flight_;
    std::promise<RelayedRun>& done_;
    net::steady_timer give_up_;
    std::string head_, tail_;
    beast::flat_buffer handshake_buf_;
    bhttp::request<bhttp::string_body> upgrade_;
    std::array<char, 64 * 1024> chunk_{};
    std::string in_;
    std::string pending_, writing_buf_;
    bool writing_ = false;
    std::function<void()> after_write_;
    std::vector<Clock::time_point> sent_;
    std::vector<float> latencies_;
    long outstanding_ = 0;
    std::size_t errors_ = 0;
    Clock::time_point start_, deadline_;
    double elapsed_ = 0;
    bool timing_over_ = false;
    bool reported_ = false;
};

}  // namespace

// The io_context comes first, so it is built before the acceptor that uses it and destroyed after
// it.
struct BenchRelay::Impl {
    net::io_context ioc{1};
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{ioc};
    std::promise<RelayedRun> done;
    std::thread thread;
};

BenchRelay::BenchRelay(const test::TestPki& pki, std::string request, int in_flight, std::chrono::duration<double> run)
    : impl_(std::make_unique<Impl>()) {
    auto& i = *impl_;
    i.ctx.use_certificate_chain(net::buffer(pki.server_cert_pem));
    i.ctx.use_private_key(net::buffer(pki.server_key_pem), ssl::context::pem);
    // Port 0 lets the system pick a free port, which url() reads back. The socket listens before
    // the constructor returns, so a client may connect at once.
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    i.acceptor.open(ep.protocol());
    i.acceptor.bind(ep);
    i.acceptor.listen();
    // One tunnel connection per run: the client opens exactly one.
    i.acceptor.async_accept([&i, request = std::move(request), in_flight, run](beast::error_code ec, tcp::socket s) {
        if (ec) {
            // An empty result, so that result() does not wait forever when no connection could be
            // accepted.
            i.done.set_value({});
            return;
        }
        std::make_shared<BenchRelaySession>(std::move(s), i.ctx, request, in_flight, run, i.done)->start();
    });
    // Started only after the accept is queued: run() returns at once when it has no work.
    i.thread = std::thread([&i] { i.ioc.run(); });
}

BenchRelay::~BenchRelay() {
    // Ends run() even with reads or a timer pending; the join must follow before the members that
    // thread uses are destroyed.
    impl_->ioc.stop();
    impl_->thread.join();
}

std::string BenchRelay::url() const {
    return "wss://localhost:" + std::to_string(impl_->acceptor.local_endpoint().port()) + "/ws/tunnel";
}

// Blocks until the session reports. To be called once per relay, as a promise gives out its future
// a single time and throws after that.
RelayedRun BenchRelay::result() { return impl_->done.get_future().get(); }

}  // namespace mervane::bench
