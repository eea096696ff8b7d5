#pragma once
// The files the interface may touch: exactly the paths a file dialog returned
// in this run. No pattern, no folder grant: an interface bug or a hostile page
// cannot reach anything the user did not pick.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace mervane::desktop {

class FileGrants {
public:
    void grant(const std::filesystem::path& path);
    bool allowed(const std::string& path) const;
    // The form the check compared: file operations use it, so that "a/../b"
    // cannot pass the check as b and then reach elsewhere through a link a.
    static std::string normal(const std::filesystem::path& p);

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
};

inline constexpr const char* file_not_granted = "Không được phép truy cập tệp này";

}  // namespace mervane::desktop
