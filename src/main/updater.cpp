/*
 * Fetches a manifest, offers the version it describes, downloads and verifies the package, and
 * replaces the program file with it. The calls go in the order check, download, install, tied
 * together by the rid that check hands out; install refuses a rid whose download has not passed.
 * Pending updates live in a map guarded by one mutex, which is held only for short map accesses
 * and never during a transfer. Failures travel as exceptions with text for the interface, and the
 * transport sits behind HttpFetcher.
 */
#include "updater.hpp"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/logging/log.hpp"

namespace mervane::desktop {
namespace {

namespace json = boost::json;

// What the write callback needs during one transfer. The two function pointers refer to the
// caller's arguments, so the state must not outlive the get call that made it.
struct CurlState {
    std::string body;
    const std::function<void(std::optional<uint64_t>)>* started;
    const std::function<void(size_t)>* chunk;
    CURL* curl;
    uint64_t max_bytes = 0;
    bool announced = false;
    bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<CurlState*>(user);
    size_t len = size * n;
    // Tested before the append, so the body never grows past the bound: with a bound of 1000 and
    // 900 bytes held, 100 more fit and 101 stop the transfer. A bound of 0 means no bound.
    if (st->max_bytes && st->body.size() + len > st->max_bytes) {
        st->too_large = true;
        // A count other than `len` makes curl fail with a general write error; the flag lets get
        // report the real cause.
        return 0;  // ends the transfer
    }
    if (!st->announced) {
        st->announced = true;
        curl_off_t total = -1;
        // The length is known once body data arrives. It stays -1 when the server sent none, which
        // is passed on as nullopt.
        curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        if (*st->started)
            (*st->started)(total > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
    }
    st->body.append(data, len);
    if (*st->chunk) (*st->chunk)(len);
    return len;
}

// Splits at dots and keeps the leading digits of each part, so "v0.1.68-rc1" gives {0, 1, 68}. A
// part without a leading digit, or an empty string, throws.
std::vector<long> version_parts(const std::string& v) {
    std::vector<long> parts;
    std::string s = v;
    if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, '.')) {
        size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
        if (digits == 0) throw std::runtime_error("phiên bản không hợp lệ: " + v);
        parts.push_back(std::stol(part.substr(0, digits)));
    }
    if (parts.empty()) throw std::runtime_error("phiên bản không hợp lệ: " + v);
    return parts;
}

// A value of another JSON type counts as absent: an error for a required key, an empty string
// otherwise.
std::string member_text(const json::object& o, const char* key, bool required) {
    auto* v = o.if_contains(key);
    if (!v || !v->is_string()) {
        if (required) throw std::runtime_error(std::string("bản kê cập nhật thiếu trường ") + key);
        return {};
    }
    return std::string(v->as_string());
}

std::string lower_ascii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Rounds up so that a small limit does not read as 0: 1000 bytes give "1 MiB", 1048577 bytes give
// "2 MiB".
std::string mib_text(uint64_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MiB"; }

}  // namespace

bool is_allowed_update_url(const std::string& url) {
    const std::string u = lower_ascii(url);
    // The scheme alone is 8 characters, so at least one more must follow.
    if (u.starts_with("https://")) return u.size() > 8;
    if (!u.starts_with("http://")) return false;
    // The host, up to the port, path, query or end; user info is refused.
    std::string rest = u.substr(7);
    auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos) return false;
    std::string host;
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string::npos) return false;
        // An IPv6 address contains colons itself, so it is cut at the bracket and not at the first
        // colon as below.
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 as a plain dotted quad.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::stringstream in(host);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        ++parts;
    }
    return parts == 4;
}

FetchResult CurlFetcher::get(const std::string& url, const std::function<void(std::optional<uint64_t>)>& started,
                             const std::function<void(size_t)>& chunk, const FetchLimits& limits) {
    if (!is_allowed_update_url(url)) throw std::runtime_error("địa chỉ cập nhật phải dùng https: " + url);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("không khởi tạo được kết nối tải");
    CurlState st{{}, &started, &chunk, curl.get(), limits.max_bytes};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    // Plain http only for the address given, and only when it is this PC;
    // a redirect never leads off https.
    const bool plain = lower_ascii(url).starts_with("http://");
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Lets curl refuse early when the server announces too large a length; on_data covers bodies
    // whose length is not announced.
    if (limits.max_bytes)
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    // Zero leaves the total time unlimited; the connect and stall limits below still apply.
    if (limits.total_time.count() > 0)
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(limits.total_time.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
    // Together with the next option this gives up on a transfer that stays below 1 byte per second
    // for 60 seconds.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps curl from using signals for timeouts, which would affect the whole process when
    // downloads run on several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &st);
    CURLcode rc = curl_easy_perform(curl.get());
    // Must come before the general error test, since a stop by on_data reaches here as a mere
    // write error.
    if (st.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        throw std::runtime_error("tệp tải về lớn hơn giới hạn " + mib_text(limits.max_bytes));
    if (rc == CURLE_OPERATION_TIMEDOUT && limits.total_time.count() > 0)
        throw std::runtime_error("tải quá " + std::to_string(limits.total_time.count()) + " giây, đã dừng");
    if (rc != CURLE_OK) throw std::runtime_error(error[0] ? error : curl_easy_strerror(rc));
    // An empty body never reaches on_data, so the start is announced here with no length.
    if (!st.announced && started) started(std::nullopt);
    FetchResult r;
    // HTTP error codes are not transport errors: a 404 returns normally and the caller judges the
    // status.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(st.body);
    return r;
}

// The shorter version is padded with zeros, then parts compare from the left: "0.2" becomes {0, 2,
// 0} and beats {0, 1, 67}. "1.0" and "1.0.0" are equal, so neither is newer.
bool is_newer_version(const std::string& candidate, const std::string& current) {
    auto a = version_parts(candidate), b = version_parts(current);
    size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<HttpFetcher> fetcher)
    : settings_(std::move(settings)), fetcher_(std::move(fetcher)) {}

// Call with mutex_ held, and use the reference only while holding it: close may erase the entry at
// any other time.
Updater::Pending& Updater::find(uint32_t rid) {
    auto it = pending_.find(rid);
    if (it == pending_.end()) throw std::runtime_error("không có bản cập nhật này");
    return it->second;
}

std::optional<UpdateInfo> Updater::check() {
    if (!is_allowed_update_url(settings_.manifest_url))
        throw std::runtime_error("địa chỉ cập nhật phải dùng https: " + settings_.manifest_url);
    auto r = fetcher_->get(settings_.manifest_url, {}, {}, settings_.manifest_limits);
    // No content: the service says there is nothing newer.
    if (r.status == 204) return std::nullopt;
    if (r.status < 200 || r.status > 299)
        throw std::runtime_error("máy chủ cập nhật trả mã " + std::to_string(r.status));
    boost::system::error_code ec;
    auto doc = json::parse(r.body, ec);
    if (ec || !doc.is_object()) throw std::runtime_error("bản kê cập nhật không phải JSON hợp lệ");
    const auto& o = doc.as_object();
    Pending p;
    p.info.version = member_text(o, "version", true);
    p.info.current_version = settings_.current_version;
    p.info.date = member_text(o, "pub_date", false);
    p.info.body = member_text(o, "notes", false);
    p.url = member_text(o, "url", true);
    auto sig = base64_decode(member_text(o, "signature", true));
    if (!sig) throw std::runtime_error("chữ ký trong bản kê không phải base64");
    p.signature = std::move(*sig);
    if (!is_allowed_update_url(p.url)) throw std::runtime_error("địa chỉ gói cập nhật phải dùng https: " + p.url);
    // The manifest's version is not signed: the one signed with the package
    // decides, so an older signed build cannot be offered as new. A signature
    // that does not check out is refused when the package is downloaded.
    if (auto key = parse_minisign_public_key_base64(settings_.pubkey_base64))
        if (auto comment = verified_trusted_comment(*key, p.signature))
            if (auto signed_version = trusted_comment_field(*comment, "version")) p.info.version = *signed_version;
    // Compares the signed version if one was found: manifest 0.1.99 with signed 0.1.50 on a
    // running 0.1.67 offers nothing.
    if (!is_newer_version(p.info.version, settings_.current_version)) return std::nullopt;
    std::lock_guard lock(mutex_);
    p.info.rid = next_rid_++;
    // Copied before the entry is moved into the map, because the move empties its strings.
    auto info = p.info;
    pending_.emplace(info.rid, std::move(p));
    return info;
}

void Updater::download(uint32_t rid, const std::function<void(const std::string&)>& progress) {
    // Copies taken under the lock let the long transfer run without it, so other calls need not
    // wait.
    std::string url, signature;
    {
        std::lock_guard lock(mutex_);
        auto& p = find(rid);
        url = p.url;
        signature = p.signature;
    }
    // Parsed before the fetch, so a build without a usable key fails without downloading anything.
    auto key = parse_minisign_public_key_base64(settings_.pubkey_base64);
    if (!key) throw std::runtime_error("bản dựng này không có khoá kiểm tra cập nhật hợp lệ");
    auto r = fetcher_->get(
        url,
        [&](std::optional<uint64_t> total) {
            if (!progress) return;
            json::object data;
            data["contentLength"] = total ? json::value(*total) : json::value(nullptr);
            progress(json::serialize(json::object{{"event", "Started"}, {"data", data}}));
        },
        [&](size_t n) {
            if (progress)
                progress(json::serialize(json::object{{"event", "Progress"}, {"data", {{"chunkLength", n}}}}));
        },
        settings_.package_limits);
    if (r.status < 200 || r.status > 299)
        throw std::runtime_error("tải gói cập nhật lỗi mã " + std::to_string(r.status));
    if (auto bad = verify_minisign(*key, r.body, signature)) {
        logging::logger("mervane_desktop::updater")->error("Update package refused: {}", *bad);
        throw std::runtime_error("Gói cập nhật không qua kiểm tra chữ ký: " + *bad);
    }
    // The signature holds; the version signed with it must be newer than
    // this program, or an old build with its old signature rolls us back.
    auto comment = verified_trusted_comment(*key, signature);
    auto signed_version = comment ? trusted_comment_field(*comment, "version") : std::nullopt;
    if (!signed_version) {
        logging::logger("mervane_desktop::updater")->error("Update package refused: its signature names no version");
        throw std::runtime_error("Gói cập nhật không ghi phiên bản trong chữ ký — không cài");
    }
    // Stays false when the signed version cannot be parsed, so such a package is refused like an
    // old one.
    bool newer = false;
    try {
        newer = is_newer_version(*signed_version, settings_.current_version);
    } catch (const std::runtime_error&) {}
    if (!newer) {
        logging::logger("mervane_desktop::updater")
            ->error("Update package refused: signed version {} is not newer than {}", *signed_version,
                    settings_.current_version);
        throw std::runtime_error("Gói cập nhật (bản " + *signed_version + ") không mới hơn bản đang chạy (" +
                                 settings_.current_version + ") — không cài");
    }
    {
        std::lock_guard lock(mutex_);
        // Looked up again because close may have dropped the rid during the transfer; then this
        // throws and the bytes are discarded.
        find(rid).verified = std::move(r.body);
    }
    // Sent after the package is stored and the lock released, so a handler may call install
    // straight away.
    if (progress) progress(R"({"event":"Finished"})");
}

void Updater::install(uint32_t rid) {
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        auto& p = find(rid);
        if (!p.verified) throw std::runtime_error("gói cập nhật chưa được tải và kiểm tra chữ ký");
        // A copy, not a move: if writing or renaming fails, install can be tried again without
        // another download.
        bytes = *p.verified;
    }
    const auto target = settings_.install_target;
    // Placed beside the target because a rename works only within one filesystem.
    const auto temp = target.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Pushes buffered bytes out now, so that a full disk shows in the stream state tested
        // next.
        out.flush();
        if (!out) throw std::runtime_error("không ghi được " + temp);
    }
    ::chmod(temp.c_str(), 0755);
    // A rename replaces the file in one step: the running program keeps its
    // old image, the next start gets the new one, and a crash leaves one of
    // the two whole.
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("không thay được tệp chương trình " + target.string());
    }
    logging::logger("mervane_desktop::updater")->info("Update installed into {}", target.string());
}

// Also frees the stored package bytes; an unknown rid is ignored.
void Updater::close(uint32_t rid) {
    std::lock_guard lock(mutex_);
    pending_.erase(rid);
}

}  // namespace mervane::desktop
