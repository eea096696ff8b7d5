/*
 * Accepts TCP connections and runs an HTTP request loop on each. A session reads the head, asks
 * the service for the route's body limit, reads the body, then hands the request to the worker
 * pool; the answer is posted back to the connection's executor and written there. After a
 * successful write the session either closes or starts on the next head. The request, parser and
 * keep-alive flag belong to the session and carry state between these steps, which never overlap
 * within one connection.
 */
#include "http/listener.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <thread>
#include <vector>

#include "http/service.hpp"
#include "logging/log.hpp"

namespace mervane::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

const auto& log() {
    static auto lg = logging::logger("mervane_desktop::server::http");
    return lg;
}

// No body type: the body is read into a string only once the route's limit
// is known, via the parser's body limit.
using ReqParser = bhttp::request_parser<bhttp::string_body>;

// Builds the status line and headers. Framing headers set by the handler are dropped because the
// listener writes its own; a second content-length could contradict the real one.
std::string serialize_head(const Response& r, bool close, std::size_t body_size) {
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += std::to_string(r.status);
    head += ' ';
    head += reason_phrase(r.status);
    head += "\r\n";
    for (auto& h : r.headers) {
        if (iequals(h.name, "content-length") || iequals(h.name, "connection") || iequals(h.name, "transfer-encoding"))
            continue;
        head += h.name;
        head += ": ";
        head += h.value;
        head += "\r\n";
    }
    head += "content-length: ";
    head += std::to_string(body_size);
    head += "\r\n";
    if (close) head += "connection: close\r\n";
    head += "\r\n";
    return head;
}

// One connection. Pending callbacks hold a shared_ptr to it, so it lives as long as some operation
// is outstanding and is destroyed when none is left. The service, options and pool are held by
// reference and must outlive its use of them.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Service& service, const ListenerOptions& opt, asio::thread_pool& workers)
        : stream_(std::move(socket)), service_(service), opt_(opt), workers_(workers) {}

    void start() { read_head(true); }

private:
    void read_head(bool first) {
        // A parser handles a single message, so each request gets a new one. buffer_ is kept,
        // since it may already hold the start of a pipelined request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(opt_.header_limit));
        // With a limit set here, the parser itself would fail on a large Content-Length before the
        // route is known. on_head and read_body apply the route's limit instead.
        parser_->body_limit(boost::none);
        // Between requests the idle limit applies; once bytes arrive, the head
        // must be complete within the header limit time. Beast reads the head
        // in one operation, so the shorter of the two bounds the whole wait.
        stream_.expires_after(first ? opt_.header_timeout : std::min(opt_.idle_timeout, opt_.header_timeout * 3));
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            // The stream closes the socket itself on a timeout: nothing can be
            // answered to a client that went quiet.
            return close();
        }
        if (ec == bhttp::error::header_limit) return refuse(431, "Request Header Fields Too Large");
        if (ec) return refuse(400, "Bad Request");

        auto& msg = parser_->get();
        req_ = Request{};
        req_.method = std::string(msg.method_string());
        req_.target = std::string(msg.target());
        // "/a?b=1" splits into path "/a" and query "b=1". Without a '?', q is npos and substr
        // takes the whole target.
        auto q = req_.target.find('?');
        req_.path = req_.target.substr(0, q);
        if (q != std::string::npos) req_.query = req_.target.substr(q + 1);
        req_.version = msg.version();
        for (auto& f : msg) req_.headers.push_back({std::string(f.name_string()), std::string(f.value())});
        // The peer may already be gone; the address fields then keep their defaults and the
        // request goes on.
        beast::error_code aec;
        auto ep = stream_.socket().remote_endpoint(aec);
        if (!aec) {
            req_.remote_addr = ep.address().to_string();
            req_.remote_port = ep.port();
        }
        keep_alive_ = msg.keep_alive();

        std::size_t limit = service_.body_limit_for(req_.method, req_.path);
        req_.body_limit = limit;
        // A request without a body is complete once its head is parsed.
        if (parser_->is_done()) return run();
        auto len = parser_->content_length();
        if (len && *len > limit) {
            // The body is not read at all; the connection cannot be reused.
            req_.body_state = BodyState::TooLarge;
            keep_alive_ = false;
            return run();
        }
        if (auto expect = msg[bhttp::field::expect]; iequals(expect, "100-continue")) {
            // The client may be holding its body back until this interim answer arrives. The
            // string is shared with the callback because the buffer must outlive the write.
            auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            stream_.expires_after(opt_.write_timeout);
            asio::async_write(stream_, asio::buffer(*cont),
                              [self = shared_from_this(), cont](beast::error_code wec, std::size_t) {
                                  if (wec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        // A declared length was checked in on_head; this limit catches chunked bodies, whose size
        // shows only as they arrive.
        parser_->body_limit(req_.body_limit);
        stream_.expires_after(opt_.body_timeout);
        bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_body(ec);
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
                ec == beast::error::timeout || ec == asio::error::operation_aborted)
                return close();
            req_.body_state = BodyState::Unreadable;
            req_.body_error = ec.message();
            keep_alive_ = false;
            return run();
        }
        req_.body = std::move(parser_->get().body());
        run();
    }

    void run() {
        stream_.expires_never();
        // The handler may block, so it runs on the pool and not on an I/O thread. No socket
        // operation is pending meanwhile, so the worker has req_ to itself. The answer goes back
        // through the stream's executor, because the stream must not be touched from a worker.
        asio::post(workers_, [self = shared_from_this()] {
            auto resp = std::make_shared<Response>(self->service_.handle(self->req_));
            if (self->req_.method == "HEAD") resp->omit_body = true;
            asio::post(self->stream_.get_executor(), [self, resp] { self->write(std::move(resp)); });
        });
    }

    void write(std::shared_ptr<Response> resp) {
        bool close = !keep_alive_;
        auto body = resp->body_view();
        // 1xx, 204 and 304 answers carry no body by the HTTP rules, and omit_body marks a HEAD
        // answer.
        bool send_body = !resp->omit_body && resp->status != 204 && resp->status != 304 && !(resp->status < 200);
        // A HEAD answer announces the length of the body it leaves out.
        std::size_t announced = (send_body || resp->omit_body) ? body.size() : 0;
        auto head = std::make_shared<std::string>(serialize_head(*resp, close, announced));
        std::vector<asio::const_buffer> bufs{asio::buffer(*head)};
        if (send_body && !body.empty()) bufs.push_back(asio::buffer(body.data(), body.size()));
        stream_.expires_after(opt_.write_timeout);
        // The buffers only point into head and resp, so the callback holds both until the write
        // ends.
        asio::async_write(stream_, bufs, [self = shared_from_this(), head, resp, close](beast::error_code ec, std::size_t) {
            if (ec || close) return self->close();
            self->read_head(false);
        });
    }

    // A plain answer from the listener itself, then the connection closes.
    void refuse(int status, std::string text) {
        keep_alive_ = false;
        auto resp = std::make_shared<Response>(plain_text_response(status, std::move(text)));
        write(std::move(resp));
    }

    void close() {
        beast::error_code ec;
        // Errors are ignored: the peer or a timeout may have closed the socket already.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    const Service& service_;
    const ListenerOptions& opt_;
    asio::thread_pool& workers_;
    beast::flat_buffer buffer_;
    std::optional<ReqParser> parser_;
    Request req_;
    bool keep_alive_ = true;
};

}  // namespace

struct Listener::Impl {
    const Service& service;
    ListenerOptions opt;
    asio::io_context ioc;
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    std::vector<std::thread> threads;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;

    // Binding happens here, so a taken address throws from the constructor and port() works before
    // start().
    Impl(const Service& s, ListenerOptions o)
        : service(s), opt(std::move(o)), ioc(static_cast<int>(opt.io_threads)), workers(opt.worker_threads), acceptor(ioc) {
        tcp::endpoint ep(asio::ip::make_address(opt.address), opt.port);
        acceptor.open(ep.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(ep);
        acceptor.listen(asio::socket_base::max_listen_connections);
    }

    void accept() {
        // Each socket gets its own strand, which keeps one session's callbacks from running at the
        // same time on several I/O threads. A cancelled accept ends the loop; other errors are
        // logged and accepting goes on.
        acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                socket.set_option(tcp::no_delay(true), ec);
                std::make_shared<Session>(std::move(socket), service, opt, workers)->start();
            } else {
                log()->warn("accept failed: {}", ec.message());
            }
            accept();
        });
    }
};

Listener::Listener(const Service& service, ListenerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {}

Listener::~Listener() { stop(); }

uint16_t Listener::port() const { return impl_->acceptor.local_endpoint().port(); }

void Listener::start() {
    // The guard keeps run() from returning while no operation is pending.
    impl_->guard.emplace(impl_->ioc.get_executor());
    impl_->accept();
    for (unsigned i = 0; i < std::max(1u, impl_->opt.io_threads); ++i)
        impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

// Must not be called from an I/O thread, which would then join itself. A second call, such as the
// destructor's after an explicit stop, finds no threads left to join.
void Listener::stop() {
    if (!impl_) return;
    asio::post(impl_->ioc, [this] {
        beast::error_code ec;
        impl_->acceptor.close(ec);
    });
    impl_->guard.reset();
    impl_->ioc.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
    impl_->threads.clear();
    // Waits for handlers still running, since they use the service.
    impl_->workers.join();
}

}  // namespace mervane::http
