/*
 * Keeps one process-wide registry of loggers by target, all sharing one sink and one filter. The
 * first init call fixes both; later calls change nothing. Loggers may be requested before that:
 * they start with the default filter and a colourless sink, and init then moves them to the chosen
 * settings.
 */
#include "platform/logging/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace mervane::logging {
namespace {

struct Registry {
    std::mutex mutex;
    bool initialised = false;
    Filter filter = Filter::defaults();
    spdlog::sink_ptr sink;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry r;
    return r;
}

spdlog::level::level_enum to_spdlog(Level l) {
    switch (l) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::off;
}

spdlog::sink_ptr make_sink(bool colour) {
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::automatic
                                                                             : spdlog::color_mode::never);
    // The formatter is set to UTC because the pattern ends the time with a literal Z; local time
    // would make that suffix false.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v",
                                                                    spdlog::pattern_time_type::utc));
    return sink;
}

}  // namespace

bool init(Filter filter, bool colour) { return init_with_sink(std::move(filter), make_sink(colour)); }

bool init_with_sink(Filter filter, spdlog::sink_ptr sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.initialised) return false;
    r.initialised = true;
    r.filter = std::move(filter);
    r.sink = std::move(sink);
    // Callers may already hold these loggers, so they are changed in place rather than replaced,
    // and the held pointers follow the new filter and output.
    for (auto& [target, lg] : r.loggers) {
        lg->sinks().clear();
        lg->sinks().push_back(r.sink);
        lg->set_level(to_spdlog(r.filter.level_for(target)));
    }
    return true;
}

bool init_from_env() {
    return init(filter_from_env(std::getenv("MERVANE_LOG")), colour_from_env(std::getenv("NO_COLOR")));
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    // This leaves initialised false, so a later init still takes effect.
    if (!r.sink) r.sink = make_sink(false);
    auto lg = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    lg->set_level(to_spdlog(r.filter.level_for(target)));
    // Warnings and worse are flushed at once; lower levels may sit in the output buffer for a
    // while.
    lg->flush_on(spdlog::level::warn);
    r.loggers.emplace(std::string(target), lg);
    return lg;
}

}  // namespace mervane::logging
