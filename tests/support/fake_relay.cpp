/*
 * Plays the server side of a WebSocket tunnel over TLS, with a certificate chain made on the spot.
 * FakeRelay accepts on one thread and gives each connection a worker, which does both handshakes,
 * counts the connection, runs the test's script on it and closes the socket. The destructor first
 * stops accepting, then shuts the sockets down to wake blocked scripts, then joins the workers. A
 * second server here only listens, for clients that must cope with silence.
 */
#include "tests/support/fake_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace mervane::test {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

std::string fake_relay_pem_of_key(EVP_PKEY* key) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text has to be copied before BIO_free.
    const long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return out;
}

// Works as the key writer above does, including the copy before the BIO is freed.
std::string fake_relay_pem_of_cert(X509* cert) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return out;
}

void fake_relay_add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context names issuer and subject because some values are computed from them: "hash"
    // takes the key identifier from the subject's public key, so the key must already be set.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    // Adds a copy at the end of the list, so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Makes an authority that signs itself when issuer is null, otherwise a server certificate signed
// with issuer_key. The caller owns the result.
X509* fake_relay_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starts an hour in the past, so a small clock difference does not make it "not yet valid"; it
    // ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* ext_issuer = issuer ? issuer : cert;
    if (!issuer) {
        fake_relay_add_ext(cert, ext_issuer, NID_basic_constraints, "critical,CA:TRUE");
        fake_relay_add_ext(cert, ext_issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        fake_relay_add_ext(cert, ext_issuer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients compare the host they dialled with these names: FakeRelay's URL uses localhost,
        // the package server's uses 127.0.0.1.
        fake_relay_add_ext(cert, ext_issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        fake_relay_add_ext(cert, ext_issuer, NID_ext_key_usage, "serverAuth");
    }
    fake_relay_add_ext(cert, ext_issuer, NID_subject_key_identifier, "hash");
    // Signing must stay last, as the signature covers every field and extension set above.
    X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

}  // namespace

// Outside the anonymous namespace: FakeRelay::Impl keeps a list of these, and
// a class with linkage may not hold a member of a type that has none.
class FakeRelayConnectionImpl final : public FakeRelayConnection {
public:
    FakeRelayConnectionImpl(tcp::socket socket, ssl::context& ctx) : ws_(std::move(socket), ctx) {}

    // Does the TLS handshake, then the WebSocket one; false means that either failed, for instance
    // because the client rejects the certificate.
    bool upgrade() {
        beast::error_code ec;
        ws_.next_layer().handshake(ssl::stream_base::server, ec);
        if (ec) return false;
        // Beast calls this from inside a read, so pings are counted only while the script is
        // reading.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) ++pings_;
        });
        // Raises Beast's default limit of 16 MiB to 512 MiB, so large messages from the client can
        // be read whole.
        ws_.read_message_max(512u * 1024 * 1024);
        ws_.accept(ec);
        return !ec;
    }

    void send_text(const std::string& text) override {
        // Text or binary is a setting of the stream, so the lock covers both setting it and
        // writing. A write error is dropped; a script notices a lost client when it reads.
        std::lock_guard lk(write_mutex_);
        beast::error_code ec;
        ws_.text(true);
        ws_.write(net::buffer(text), ec);
    }
    void send_binary(const std::string& bytes) override {
        std::lock_guard lk(write_mutex_);
        beast::error_code ec;
        ws_.binary(true);
        ws_.write(net::buffer(bytes), ec);
    }
    // Writes a frame header by hand into the TLS layer, below Beast, so that the announced length
    // need not match what follows.
    void send_frame_claiming(std::uint64_t length) override {
        std::lock_guard lk(write_mutex_);
        std::string head;
        // 0x81 is a final text frame, and 127 says that an eight-byte length follows, highest byte
        // first: 65536 goes out as 00 00 00 00 00 01 00 00. Only 1024 bytes of payload come after
        // it.
        head += static_cast<char>(0x81);
        head += static_cast<char>(127);
        for (int i = 7; i >= 0; --i) head += static_cast<char>((length >> (8 * i)) & 0xFF);
        head += std::string(1024, 'x');
        beast::error_code ec;
        net::write(ws_.next_layer(), net::buffer(head), ec);
    }
    std::optional<std::string> read_text(std::chrono::milliseconds timeout) override {
        // A read with a deadline: a watchdog shuts the socket down when the
        // time is up (the test treats the connection as ended then).
        while (timeout.count() <= 0) {
            // A timeout of zero or less waits without a deadline. As in the loop below, binary
            // messages are skipped.
            beast::flat_buffer buf;
            beast::error_code ec;
            ws_.read(buf, ec);
            if (ec) {
                closed_ = true;
                return std::nullopt;
            }
            if (ws_.got_text()) return beast::buffers_to_string(buf.data());
        }
        // Each pass gives the next message the full timeout again, so a skipped binary message
        // starts the wait anew.
        while (true) {
            std::atomic<bool> done{false};
            std::mutex m;
            std::condition_variable cv;
            std::thread watchdog([&] {
                std::unique_lock lk(m);
                // The predicate guards against spurious wake-ups and against a read that finished
                // before this thread began to wait.
                if (!cv.wait_for(lk, timeout, [&] { return done.load(); })) {
                    timed_out_ = true;
                    beast::error_code ec;
                    // Closing the receiving side makes the blocked read return with an error,
                    // which then ends read_text with no value.
                    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_receive, ec);
                }
            });
            beast::flat_buffer buf;
            beast::error_code ec;
            ws_.read(buf, ec);
            {
                std::lock_guard lk(m);
                // Set under the mutex, so the watchdog cannot miss it between testing the flag and
                // going to sleep.
                done = true;
            }
            cv.notify_all();
            // The watchdog refers to locals of this pass, so it must have ended before they go out
            // of scope.
            watchdog.join();
            if (ec) {
                closed_ = true;
                return std::nullopt;
            }
            if (ws_.got_text()) return beast::buffers_to_string(buf.data());
        }
    }
    int pings() const override { return pings_.load(); }
    // Ends the TCP connection without a close frame or a TLS close notice, as a crash or a lost
    // network would look to the client.
    void drop() override {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close(ec);
    }
    void close() override {
        beast::error_code ec;
        {
            // Closing writes a frame too, so it takes its turn with the send methods.
            std::lock_guard lk(write_mutex_);
            ws_.close(websocket::close_code::normal, ec);
        }
        closed_ = true;
    }
    // Takes bytes off the raw socket and discards them, so the client's pings get no pong while
    // its writes still succeed. Returns true once the client has gone, false at the deadline. The
    // TLS stream has lost data afterwards and cannot be read any more.
    bool stall_until_gone(std::chrono::milliseconds timeout) override {
        auto& socket = beast::get_lowest_layer(ws_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char sink[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{socket.native_handle(), POLLIN, 0};
            // At least 1 ms: the deadline may pass between the loop test and here, and poll would
            // take a negative timeout as "wait forever".
            if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, left.count()))) <= 0) continue;
            const auto n = ::recv(socket.native_handle(), sink, sizeof sink, 0);
            if (n <= 0) {
                closed_ = true;
                return true;
            }
        }
        return false;
    }
    bool wait_closed(std::chrono::milliseconds timeout) override {
        // Both a client's close and an expired deadline set closed_; timed_out_ tells them apart,
        // so a connection given up on earlier still yields false.
        if (closed_) return !timed_out_;
        // Reads and discards messages until one read fails; the timeout applies to each read, not
        // to the whole wait.
        while (read_text(timeout)) {}
        return !timed_out_;
    }
    void finish() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).close(ec);
    }
    // Only shuts down and leaves the descriptor open, because the worker may still be using it;
    // the worker closes it in finish.
    void shutdown_from_outside() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
    }

private:
    // Three layers: next_layer is the TLS stream, the lowest layer is the TCP socket.
    websocket::stream<ssl::stream<tcp::socket>> ws_;
    std::mutex write_mutex_;
    std::atomic<int> pings_{0};
    bool closed_ = false;
    // Written by the watchdog thread and read only after its join, so it needs no atomic.
    bool timed_out_ = false;
};

// Returns the authority's certificate with the server's certificate and key. The authority's key
// is freed here, so nothing more can be signed by it.
TestPki make_test_pki(const char* authority) {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    if (!ca_key || !server_key) throw std::runtime_error("key generation");
    X509* ca = fake_relay_cert(ca_key, authority, nullptr, nullptr, 1);
    X509* server = fake_relay_cert(server_key, "localhost", ca, ca_key, 2);
    TestPki pki{fake_relay_pem_of_cert(ca), fake_relay_pem_of_cert(server), fake_relay_pem_of_key(server_key)};
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return pki;
}

// The id goes into the JSON as it is, so it must not hold quotes or backslashes.
std::string relay_welcome(const std::string& tunnel_id) {
    return R"({"type":"welcome","tunnel_id":")" + tunnel_id + "\"}";
}

struct FakeRelay::Impl {
    net::io_context ioc;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{ioc};
    FakeRelayScript script;
    std::thread accept_thread;
    // Guards live, workers and upgraded while the accept thread and the workers run.
    std::mutex m;
    mutable std::condition_variable cv;
    // Keeps every accepted connection, finished or not, so the destructor can reach those whose
    // script still blocks.
    std::list<std::shared_ptr<FakeRelayConnectionImpl>> live;
    std::list<std::thread> workers;
    int upgraded = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex count_m;
};

FakeRelay::FakeRelay(const TestPki& pki, FakeRelayScript script) : impl_(std::make_unique<Impl>()) {
    auto& i = *impl_;
    // Stored before the accept thread starts. All workers call this one script, possibly at the
    // same time.
    i.script = std::move(script);
    i.ctx.use_certificate_chain(net::buffer(pki.server_cert_pem));
    i.ctx.use_private_key(net::buffer(pki.server_key_pem), ssl::context::pem);
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    i.acceptor.open(ep.protocol());
    i.acceptor.set_option(net::socket_base::reuse_address(true));
    i.acceptor.bind(ep);
    i.acceptor.listen();
    i.accept_thread = std::thread([&i] {
        while (!i.stopping) {
            beast::error_code ec;
            tcp::socket s(i.ioc);
            i.acceptor.accept(s, ec);
            if (ec || i.stopping) break;
            auto conn = std::make_shared<FakeRelayConnectionImpl>(std::move(s), i.ctx);
            std::lock_guard lk(i.m);
            i.live.push_back(conn);
            i.workers.emplace_back([&i, conn] {
                // Handshakes run on the worker, so a slow client does not hold up the next accept.
                // A failed one is never counted as a connection.
                if (!conn->upgrade()) {
                    conn->finish();
                    return;
                }
                {
                    std::lock_guard lk2(i.m);
                    ++i.upgraded;
                }
                i.cv.notify_all();
                // An exception leaving a thread would end the whole test binary, so a script that
                // throws just ends its connection.
                try {
                    i.script(*conn);
                } catch (...) {}
                conn->finish();
            });
        }
    });
}

FakeRelay::~FakeRelay() {
    auto& i = *impl_;
    i.stopping = true;
    beast::error_code ec;
    i.acceptor.cancel(ec);
    // A blocking accept wakes when the listening socket is shut down.
    ::shutdown(i.acceptor.native_handle(), SHUT_RDWR);
    // Once this thread has ended, nothing is added to live or workers any more.
    i.accept_thread.join();
    {
        // The lock is given up before the joins below: a worker needs it to count its connection,
        // and holding it would deadlock.
        std::lock_guard lk(i.m);
        for (auto& c : i.live) c->shutdown_from_outside();
    }
    for (auto& t : i.workers) t.join();
    i.acceptor.close(ec);
}

std::uint16_t FakeRelay::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeRelay::url() const { return "wss://localhost:" + std::to_string(port()) + "/ws/tunnel"; }

int FakeRelay::connections() const {
    std::lock_guard lk(impl_->m);
    // Counts every completed upgrade since the start, including connections that have ended, so a
    // test can see reconnects.
    return impl_->upgraded;
}

bool FakeRelay::wait_connections(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(impl_->m);
    // Returns true at once when enough have connected already, false when the timeout passes
    // first.
    return impl_->cv.wait_for(lk, timeout, [&] { return impl_->upgraded >= n; });
}

// Listens but never accepts: the system completes the TCP connection from the backlog, so a client
// connects and then receives no byte.
SilentTcpServer::SilentTcpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
        throw std::runtime_error("silent server");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

SilentTcpServer::~SilentTcpServer() { ::close(fd_); }

}  // namespace mervane::test
