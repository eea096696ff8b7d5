/*
 * Asks the configured account service whether a token is good and returns the e-mail it answers
 * with. verify_cloud_token checks the configured URL before anything is sent, posts the token as
 * JSON while collect gathers the answer up to a size limit, then judges the status and the body.
 * The failures it detects itself, from a missing setting to an answer without an e-mail, end as a
 * Forbidden error. The call blocks its thread until the exchange ends or times out.
 */
#include "auth/cloud_verifier.hpp"

#include <curl/curl.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "auth/client_address.hpp"
#include "platform/core/app_error.hpp"
#include "platform/logging/log.hpp"

namespace mervane::auth {

namespace {

constexpr std::string_view kNotConfigured =
    "Đăng nhập bằng tài khoản Mervane chưa được cấu hình trên máy này (thiếu MERVANE_CLOUD_VERIFY_URL)";
constexpr std::string_view kUnreachable = "Không kết nối được dịch vụ tài khoản Mervane, vui lòng thử lại sau";
constexpr std::string_view kRefused = "Tài khoản Mervane không hợp lệ hoặc đã hết hạn, vui lòng đăng nhập lại";
// 65536 bytes; an answer of exactly this size still passes, one byte more stops the transfer.
constexpr std::size_t kMaxAnswer = 64 * 1024;
constexpr long kTimeoutMs = 10'000;
// Connecting counts towards kTimeoutMs too, so a connection made after 4 seconds leaves about 6
// for the answer.
constexpr long kConnectTimeoutMs = 5'000;

auto verifier_log() { return logging::logger("mervane_desktop::server::cloud_verifier"); }

struct Answer {
    std::string body;
    bool too_large = false;
};

// libcurl calls this once per received chunk, so the limit is checked against the sum so far.
// Returning a count other than the chunk's length makes curl_easy_perform fail, and the caller
// then reports the service as unreachable.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    auto* a = static_cast<Answer*>(user);
    std::size_t len = size * n;
    if (a->body.size() + len > kMaxAnswer) {
        a->too_large = true;
        return 0;  // aborts the transfer
    }
    a->body.append(data, len);
    return len;
}

// One deleter serves the three libcurl handle types by overload, so each is released on the
// throwing paths as well.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// Plain http would let anyone on the path answer "yes, this is the owner":
// only https is accepted, except for a verifier on this PC itself.
bool acceptable_url(const std::string& url) {
    std::unique_ptr<CURLU, CurlDeleter> u(curl_url());
    // Without a scheme-guessing flag, libcurl rejects a URL that names no scheme.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = false;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string s = scheme, h = host;
        // libcurl returns an IPv6 host in brackets, while is_loopback_address expects the bare
        // text: "[::1]" becomes "::1".
        if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
        // The host is compared as text and not resolved, so another name that leads to this PC
        // does not qualify for plain http.
        ok = s == "https" || (s == "http" && (h == "localhost" || is_loopback_address(h)));
    }
    curl_free(scheme);
    curl_free(host);
    return ok;
}

// Gives an empty string when the body is not JSON, not an object, or has no non-empty "message"
// text; the caller then uses its own wording.
std::string message_of(const std::string& body) {
    boost::system::error_code ec;
    auto v = boost::json::parse(body, ec);
    if (ec || !v.is_object()) return {};
    auto* m = v.as_object().if_contains("message");
    if (!m || !m->is_string() || m->as_string().empty()) return {};
    return std::string(m->as_string());
}

}  // namespace

CloudIdentity verify_cloud_token(std::string_view token) {
    const char* env = std::getenv(std::string(kCloudVerifyUrlEnv).c_str());
    if (!env || !*env) throw core::AppError::forbidden(std::string(kNotConfigured));
    std::string url = env;
    if (!acceptable_url(url)) {
        verifier_log()->warn("Cloud verifier URL refused: only https, or http on this PC");
        throw core::AppError::forbidden(std::string(kNotConfigured));
    }
    static std::once_flag init;
    // Sign-ins may run on several threads at once, so the global setup is done once, before this
    // function's first easy handle.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw core::AppError::forbidden(std::string(kUnreachable));
    boost::json::object req;
    req["license_token"] = token;
    std::string body = boost::json::serialize(req);
    std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    Answer answer;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed, so the token goes only to the URL checked above; a 3xx answer
    // counts as a refusal below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a process
    // with many threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the text, so body must outlive curl_easy_perform,
    // as must headers and answer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        verifier_log()->warn("Cloud verifier not reachable: {}", curl_easy_strerror(rc));
        throw core::AppError::forbidden(std::string(kUnreachable));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        auto m = message_of(answer.body);
        throw core::AppError::forbidden(m.empty() ? std::string(kRefused) : m);
    }
    boost::system::error_code ec;
    auto v = boost::json::parse(answer.body, ec);
    // A parse error, a non-object answer and a missing field all become null here, so one check
    // below covers them.
    const boost::json::value* email = (!ec && v.is_object()) ? v.as_object().if_contains("email") : nullptr;
    if (!email || !email->is_string()) {
        verifier_log()->warn("Cloud verifier answered 200 without an e-mail");
        throw core::AppError::forbidden(std::string(kRefused));
    }
    return CloudIdentity{std::string(email->as_string())};
}

}  // namespace mervane::auth
