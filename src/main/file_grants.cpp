#include "file_grants.hpp"

namespace mervane::desktop {

std::string FileGrants::normal(const std::filesystem::path& p) { return p.lexically_normal().string(); }

void FileGrants::grant(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    paths_.insert(normal(path));
}

bool FileGrants::allowed(const std::string& path) const {
    std::filesystem::path p(path);
    // A relative path would resolve against whatever the working folder is.
    if (!p.is_absolute()) return false;
    std::lock_guard lock(mutex_);
    return paths_.count(normal(p)) > 0;
}

}  // namespace mervane::desktop
