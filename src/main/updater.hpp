#pragma once
// The self-updater: asks the manifest address for a newer version, downloads
// the package, checks its minisign signature against the built-in key and only
// then installs it over the program file. A failed check is an error the
// interface sees; it is never skipped.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "minisign.hpp"

namespace mervane::desktop {

struct FetchResult {
    long status = 0;
    std::string body;
};

// What one download may take: beyond either it fails.
struct FetchLimits {
    uint64_t max_bytes = 0;
    std::chrono::seconds total_time{0};
};

// An address updates may come from: https, or plain http to this PC only
// (a local update service, as the tests run). Redirects may lead to https only.
bool is_allowed_update_url(const std::string& url);

// GET with a chunk callback; throws std::runtime_error with the transport's text.
class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    virtual FetchResult get(const std::string& url, const std::function<void(std::optional<uint64_t> total)>& started,
                            const std::function<void(size_t chunk)>& chunk, const FetchLimits& limits) = 0;
};

class CurlFetcher final : public HttpFetcher {
public:
    FetchResult get(const std::string& url, const std::function<void(std::optional<uint64_t> total)>& started,
                    const std::function<void(size_t chunk)>& chunk, const FetchLimits& limits) override;
};

struct UpdateInfo {
    uint32_t rid = 0;  // the handle the interface passes back
    std::string version;
    std::string current_version;
    std::string date;
    std::string body;
};

struct UpdaterSettings {
    std::string manifest_url;   // placeholders already filled
    std::string pubkey_base64;  // the minisign key file as base64
    std::string current_version;
    std::filesystem::path install_target;  // the program file the package replaces
    FetchLimits manifest_limits{1024 * 1024, std::chrono::seconds(60)};
    FetchLimits package_limits{uint64_t{512} * 1024 * 1024, std::chrono::seconds(30 * 60)};
};

// True when `candidate` is a newer dotted version than `current` (numeric parts).
bool is_newer_version(const std::string& candidate, const std::string& current);

class Updater {
public:
    Updater(UpdaterSettings settings, std::shared_ptr<HttpFetcher> fetcher);

    // Nothing when the manifest offers no newer version. The version is the
    // one signed into the signature's trusted comment when that checks out
    // (the manifest's own field is not signed). Throws with the reason.
    std::optional<UpdateInfo> check();
    // Downloads and verifies; `progress` gets the interface's messages as JSON:
    // {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress",
    // "data":{"chunkLength":n}}, {"event":"Finished"}. Throws on failure,
    // including a bad signature or a signed version that is not newer than
    // the running one (an older build offered again); nothing is kept then.
    void download(uint32_t rid, const std::function<void(const std::string& json)>& progress);
    // Installs the verified package of `rid`; throws when there is none.
    void install(uint32_t rid);
    void close(uint32_t rid);

private:
    struct Pending {
        UpdateInfo info;
        std::string url;
        std::string signature;                // the .minisig text
        std::optional<std::string> verified;  // package bytes, set only after the check passed
    };
    Pending& find(uint32_t rid);

    UpdaterSettings settings_;
    std::shared_ptr<HttpFetcher> fetcher_;
    std::mutex mutex_;
    uint32_t next_rid_ = 1;
    std::map<uint32_t, Pending> pending_;
};

}  // namespace mervane::desktop
