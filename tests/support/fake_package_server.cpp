#include "tests/support/fake_package_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "platform/http/message.hpp"

namespace mervane::test {

namespace {

// Bytes out and in over either transport. read_some: >0 bytes read, 0 none
// yet (ask again), <0 the connection ended.
struct PackageServerLink {
    // Returns the number of bytes taken, which may be fewer than offered; zero or less means the
    // connection failed.
    std::function<long(const char*, std::size_t)> write_some;
    std::function<long(char*, std::size_t)> read_some;
};

// Repeats after partial writes until everything is out; false means the client has gone and the
// caller should stop sending.
bool package_server_send_all(const PackageServerLink& link, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        const auto n = link.write_some(data.data() + off, data.size() - off);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Shared by all connection threads, each of which makes its own SSL from ctx. SSL_CTX_free accepts
// null, so a constructor that throws early still cleans up.
struct FakePackageServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

FakePackageServer::FakePackageServer() { listen_on_loopback(); }

FakePackageServer::FakePackageServer(const TestPki& pki) : tls_(std::make_shared<Tls>()) {
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx) throw std::runtime_error("package server tls");
    BIO* cert_bio = BIO_new_mem_buf(pki.server_cert_pem.data(), static_cast<int>(pki.server_cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(pki.server_key_pem.data(), static_cast<int>(pki.server_key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    // The context takes its own references to the certificate and key, so both are freed below
    // whether or not this worked.
    const bool ok =
        cert && key && SSL_CTX_use_certificate(tls_->ctx, cert) == 1 && SSL_CTX_use_PrivateKey(tls_->ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (!ok) throw std::runtime_error("package server certificate");
    // Comes last because it starts the acceptor thread, and connections read tls_ to choose their
    // transport.
    listen_on_loopback();
}

void FakePackageServer::listen_on_loopback() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the system picks a free one and getsockname reads it
    // back; servers in parallel tests do not collide.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0)
        throw std::runtime_error("package server");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakePackageServer::~FakePackageServer() {
    // The order matters: only the acceptor appends to threads_, so it must have ended before the
    // list is walked, and the listening socket closes once nobody polls it.
    stopping_ = true;
    acceptor_.join();
    for (auto& t : threads_) t.join();
    ::close(fd_);
}

void FakePackageServer::serve(const std::string& path, PackageAnswer answer) {
    // The lock lets a test change answers while the server runs; a second call for the same path
    // replaces the first.
    std::lock_guard lk(m_);
    answers_[path] = std::move(answer);
}

std::string FakePackageServer::url(const std::string& path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void FakePackageServer::accept_loop() {
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        // Wakes at least every 50 ms to look at stopping_; a blocking accept would keep the
        // destructor waiting for a client.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        threads_.emplace_back([this, c] {
            answer(c);
            ::close(c);
        });
    }
}

// Handles one connection from handshake to reply; the calling thread closes the descriptor
// afterwards, when the SSL object here has already been freed.
void FakePackageServer::answer(int fd) {
    PackageServerLink link;
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
    if (tls_) {
        // A client that gives up mid-answer must not end the test binary.
        sigset_t pipe;
        // SSL_write offers no counterpart to the MSG_NOSIGNAL of the plain branch, so the signal
        // is blocked, for this thread only.
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Reads wake every 50 ms, so a stopping server is noticed.
        timeval tick{0, 50'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        ssl.reset(SSL_new(tls_->ctx));
        SSL_set_fd(ssl.get(), fd);
        for (;;) {
            // With the receive timeout set, a slow client shows up as WANT_READ, and the handshake
            // is simply tried again until the server stops.
            const int r = SSL_accept(ssl.get());
            if (r == 1) break;
            const int e = SSL_get_error(ssl.get(), r);
            // A client that does not trust the certificate ends here.
            if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || stopping_) {
                ERR_clear_error();
                return;
            }
        }
        SSL* s = ssl.get();
        link.write_some = [s](const char* d, std::size_t n) -> long { return SSL_write(s, d, static_cast<int>(n)); };
        link.read_some = [s](char* d, std::size_t n) -> long {
            const int r = SSL_read(s, d, static_cast<int>(n));
            if (r > 0) return r;
            // WANT_READ here means the 50 ms passed without data, so it maps to 0, not to an ended
            // connection.
            return SSL_get_error(s, r) == SSL_ERROR_WANT_READ ? 0 : -1;
        };
    } else {
        link.write_some = [fd](const char* d, std::size_t n) -> long { return ::send(fd, d, n, MSG_NOSIGNAL); };
        link.read_some = [fd](char* d, std::size_t n) -> long {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) return 0;
            const auto r = ::recv(fd, d, n, 0);
            // recv gives 0 when the client has closed; that becomes -1, because 0 means "ask
            // again" in this interface.
            return r > 0 ? r : -1;
        };
    }
    std::string head;
    char buf[4096];
    // The head may arrive in pieces, so it is collected up to the blank line. A request body is
    // not waited for.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto n = link.read_some(buf, sizeof buf);
        if (n < 0) return;
        if (n == 0) {
            if (stopping_) return;
            continue;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    ++requests_;
    // Cuts out the text between the first two spaces: in "GET /a.zip HTTP/1.1" they are at 3 and
    // 10, which leaves the six characters "/a.zip". A query string would stay part of the path
    // looked up.
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    PackageAnswer a;
    {
        // The answer is copied under the lock, so a stalled or trickled reply does not block serve
        // or other connections.
        std::lock_guard lk(m_);
        auto it = answers_.find(path);
        if (it == answers_.end())
            a = PackageAnswer{404, "no such package"};
        else
            a = it->second;
    }
    std::string reply =
        "HTTP/1.1 " + std::to_string(a.status) + " " + std::string(http::reason_phrase(a.status)) + "\r\n";
    if (!a.location.empty()) reply += "Location: " + a.location + "\r\n";
    // Announces the full body length in every mode, so a client of a stalled answer knows that
    // more should come.
    reply += "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (a.stall) {
        // Sends the head with at most 16 bytes of body, then keeps the connection open until the
        // server stops.
        package_server_send_all(link, reply + a.body.substr(0, 16));
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    if (a.trickle) {
        // Never silent long enough for a stall guard: one byte every half second.
        if (!package_server_send_all(link, reply)) return;
        for (char c : a.body) {
            // Checked before each byte, so a long body delays the destructor by little more than
            // one pause.
            if (stopping_ || !package_server_send_all(link, std::string(1, c))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return;
    }
    package_server_send_all(link, reply + a.body);
    // Sends the TLS close notice, which tells the client that the stream ended on purpose and was
    // not cut off.
    if (ssl) SSL_shutdown(ssl.get());
}

}  // namespace mervane::test
