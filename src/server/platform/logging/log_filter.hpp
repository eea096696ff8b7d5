#pragma once
// The log filter: comma-separated directives, each "target=level" or a bare
// level for every target. The directive with the longest target that is a
// prefix of a message's target decides; a message no directive matches is
// dropped, so library chatter stays out unless asked for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::logging {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

class Filter {
public:
    // Nothing when any directive fails to parse; the caller then uses the default.
    static std::optional<Filter> parse(std::string_view text);
    // The program's own targets at info, the HTTP request tracing at debug.
    static Filter defaults();

    // The most verbose level that the filter lets through for a target (Off = nothing).
    Level level_for(std::string_view target) const;
    bool allows(std::string_view target, Level level) const {
        return level >= level_for(target) && level != Level::Off;
    }

private:
    struct Directive {
        std::optional<std::string> target;  // none = every target
        Level level;
    };
    std::vector<Directive> directives_;
};

// Target of every program module and of the request tracing.
inline constexpr std::string_view kRootTarget = "mervane_desktop";
inline constexpr std::string_view kTraceTarget = "mervane_desktop::http::trace";

// The filter in force: MERVANE_LOG when it is set, valid UTF-8 and every
// directive parses; the default otherwise (silently).
Filter filter_from_env(const char* value);
// Colour unless NO_COLOR holds a non-empty value.
bool colour_from_env(const char* no_color);

}  // namespace mervane::logging
