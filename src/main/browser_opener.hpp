#pragma once
// Opening a web address in the user's browser. Only absolute http: and https:
// addresses pass: the opener would otherwise run local files and other
// handlers on the interface's word.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::desktop {

// Whether s begins with prefix, ASCII letters of s taken in lower case
// (prefix is written in lower case): a URL's scheme and host are not
// case-sensitive.
bool has_prefix_ci(std::string_view s, std::string_view prefix);

// Nothing when `url` may be opened; otherwise the refusal text.
std::optional<std::string> check_browser_url(std::string_view url);

// Runs a program with an argument list (no shell) and waits for it; nothing on
// exit status 0, else the failure text. Tests swap it for a fake.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    virtual std::optional<std::string> run(const std::vector<std::string>& argv) = 0;
};

class PosixLauncher final : public ProcessLauncher {
public:
    std::optional<std::string> run(const std::vector<std::string>& argv) override;
};

// check_browser_url, then `xdg-open <url>` with the address as one argument.
std::optional<std::string> open_browser(std::string_view url, ProcessLauncher& launcher);

}  // namespace mervane::desktop
