/*
 * Passes an address to the desktop's opener only after a textual check, then waits for that
 * process and turns its outcome into text. Throughout, an empty optional means success and a
 * string is the message for the caller. A refusal by the check is returned unchanged and no
 * process is started.
 */
#include "browser_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace mervane::desktop {

bool has_prefix_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        // Plain ASCII arithmetic, so the locale has no say: 'H' (72) - 65 + 97 = 104, 'h'.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::optional<std::string> check_browser_url(std::string_view url) {
    std::string_view rest;
    if (has_prefix_ci(url, "https://"))
        rest = url.substr(8);
    else if (has_prefix_ci(url, "http://"))
        rest = url.substr(7);
    else
        return "Chỉ mở được địa chỉ http:// hoặc https://";
    // A host must follow; control characters and spaces never belong in an address.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
        return "Địa chỉ web không hợp lệ";
    // Unsigned matters: where char is signed, UTF-8 bytes above 0x7f would be negative and be
    // refused as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return "Địa chỉ web không hợp lệ";
    return std::nullopt;
}

std::optional<std::string> PosixLauncher::run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The list must end in a null pointer; the others borrow argv's strings.
    args.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value; errno is not used for it.
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) return argv[0] + ": " + std::strerror(rc);
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return argv[0] + ": " + std::strerror(errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status)) return argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status));
    return argv[0] + " ended by signal " + std::to_string(WTERMSIG(status));
}

std::optional<std::string> open_browser(std::string_view url, ProcessLauncher& launcher) {
    if (auto refusal = check_browser_url(url)) return refusal;
    return launcher.run({"xdg-open", std::string(url)});
}

}  // namespace mervane::desktop
