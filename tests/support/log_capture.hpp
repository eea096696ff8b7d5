#pragma once
// Collects what a module logger writes while the object lives, so tests can
// assert exact log lines.
#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::test {

class LogCapture {
public:
    struct Entry {
        spdlog::level::level_enum level;
        std::string text;
    };

    explicit LogCapture(std::shared_ptr<spdlog::logger> logger);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const;
    // True when a line with exactly this level and text was written.
    bool has(spdlog::level::level_enum level, std::string_view text) const;
    // True when any line contains `part`.
    bool mentions(std::string_view part) const;

private:
    class Sink;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace mervane::test
