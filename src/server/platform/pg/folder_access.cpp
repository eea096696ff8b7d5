/*
 * Makes folders private to the program's user and lets one other uid pass through a folder by
 * editing its stored POSIX access list as raw bytes. read_folder_acl decodes the extended
 * attribute into entries; grant_passage adds or widens one entry, settles the mask, sorts the list
 * and encodes it back in the same layout. make_private_dir consults the same list, so that
 * tightening a folder's mode does not take back a passage granted earlier. Grants live in the
 * folder itself, not in memory, so they are read afresh on every check.
 */
#include "platform/pg/folder_access.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/pg/file_errors.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

// The kernel's stored form of an access list: a version word, then entries
// of (tag, permission bits, id), sorted by tag and, for named entries, by id.
constexpr const char* kAclXattr = "system.posix_acl_access";
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kTagUserObj = 0x01, kTagUser = 0x02, kTagGroupObj = 0x04, kTagGroup = 0x08, kTagMask = 0x10,
                        kTagOther = 0x20;
// Fills the id field of entries that name nobody: the owner, the owning group, the mask and
// others.
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr std::uint16_t kSearch = 1;

struct FolderAclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

void put_le16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void put_le32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
// Goes from the highest byte down, so 02 00 00 00 gives 2 whatever the machine's own byte order.
std::uint32_t get_le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The folder's stored access list; none when it has only its mode bits.
// Throws with errno ENOTSUP when the file system keeps no lists.
std::optional<std::vector<FolderAclEntry>> read_folder_acl(const fs::path& dir) {
    // Room for the version word and 511 entries; a longer list fails with ERANGE and is read again
    // at the size the kernel reports.
    std::vector<unsigned char> buf(4096);
    ssize_t n = ::getxattr(dir.c_str(), kAclXattr, buf.data(), buf.size());
    if (n < 0 && errno == ERANGE) {
        ssize_t need = ::getxattr(dir.c_str(), kAclXattr, nullptr, 0);
        if (need > 0) {
            buf.resize(static_cast<std::size_t>(need));
            n = ::getxattr(dir.c_str(), kAclXattr, buf.data(), buf.size());
        }
    }
    if (n < 0) {
        if (errno == ENODATA) return std::nullopt;
        throw_errno("could not read the access list of", dir);
    }
    // A list is 4 + 8 * n bytes, so five entries take 44. Other sizes are refused, since
    // grant_passage would write misread entries back.
    if (n < 4 || (n - 4) % 8 != 0 || get_le(buf.data(), 4) != kAclVersion)
        throw std::system_error(EINVAL, std::generic_category(), "unreadable access list of " + dir.string());
    std::vector<FolderAclEntry> out;
    for (ssize_t at = 4; at < n; at += 8) {
        const unsigned char* p = buf.data() + at;
        out.push_back(
            {static_cast<std::uint16_t>(get_le(p, 2)), static_cast<std::uint16_t>(get_le(p + 2, 2)), get_le(p + 4, 4)});
    }
    return out;
}

}  // namespace

void make_private_dir(const fs::path& dir) {
    fs::create_directories(dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) throw_errno("could not read", dir);
    // With an access list the group bits are its mask: passing (--x) stays
    // allowed for the users it names (the postgres user), nothing more.
    unsigned wanted = kPrivateDirMode;
    bool named = false;
    try {
        // A list that cannot be read counts as naming nobody, which leads to the stricter 0700.
        if (auto acl = read_folder_acl(dir))
            for (auto& e : *acl) named = named || e.tag == kTagUser || e.tag == kTagGroup;
    } catch (const std::system_error&) {}
    // A plain chmod to 0700 would clear the mask and cut off the named users, so a folder that has
    // them and g+x is aimed at 0710 instead.
    if (named && (st.st_mode & S_IXGRP)) wanted |= S_IXGRP;
    // 07777 takes in the setuid, setgid and sticky bits, so 02700 does not pass for 0700.
    if ((st.st_mode & 07777) != wanted && ::chmod(dir.c_str(), wanted) != 0) throw_errno("could not restrict", dir);
}

// The umask belongs to the whole process, threads included: a file asked for as 0666 is created
// 0600, a folder asked for as 0777 becomes 0700.
void restrict_new_files() noexcept { ::umask(077); }

// Needs the search bit in both the user's entry and the mask: --x under a mask of r-- gives false.
// A read failure also gives false, so grant_passage goes on and meets the error in its own read.
bool acl_lets_user_pass(const fs::path& dir, uid_t uid) {
    std::optional<std::vector<FolderAclEntry>> acl;
    try {
        acl = read_folder_acl(dir);
    } catch (const std::system_error&) {
        return false;
    }
    if (!acl) return false;
    std::uint16_t mask = 7;
    bool named = false;
    for (auto& e : *acl) {
        if (e.tag == kTagMask) mask = e.perm;
        if (e.tag == kTagUser && e.id == uid) named = (e.perm & kSearch) != 0;
    }
    return named && (mask & kSearch) != 0;
}

Passage grant_passage(const fs::path& dir, uid_t uid, gid_t gid) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) throw_errno("could not read", dir);
    // Mode bits apply by one class only, owner before group before others, so each test rules out
    // the classes ahead of it: an owner without x is not helped by x for others.
    if (st.st_uid == uid && (st.st_mode & S_IXUSR)) return Passage::already;
    if (st.st_uid != uid && st.st_gid == gid && (st.st_mode & S_IXGRP)) return Passage::already;
    if (st.st_uid != uid && st.st_gid != gid && (st.st_mode & S_IXOTH)) return Passage::already;
    if (acl_lets_user_pass(dir, uid)) return Passage::already;

    std::vector<FolderAclEntry> acl;
    try {
        if (auto stored = read_folder_acl(dir)) acl = std::move(*stored);
    } catch (const std::system_error& e) {
        if (e.code().value() == ENOTSUP || e.code().value() == EOPNOTSUPP) return Passage::no_acl_support;
        throw;
    }
    // The first stored list starts from the mode bits so that present rights carry over: 0750
    // gives owner 7, group 5, others 0.
    if (acl.empty()) {
        const auto mode = static_cast<std::uint16_t>(st.st_mode & 0777);
        acl = {{kTagUserObj, static_cast<std::uint16_t>((mode >> 6) & 7), kNoId},
               {kTagGroupObj, static_cast<std::uint16_t>((mode >> 3) & 7), kNoId},
               {kTagOther, static_cast<std::uint16_t>(mode & 7), kNoId}};
    }
    // An entry the user already has keeps its other bits; a second entry for the same uid would
    // make the list invalid.
    auto own = std::find_if(acl.begin(), acl.end(), [&](auto& e) { return e.tag == kTagUser && e.id == uid; });
    if (own != acl.end())
        own->perm |= kSearch;
    else
        acl.push_back({kTagUser, kSearch, static_cast<std::uint32_t>(uid)});
    // The mask bounds every named entry and the owning group: it must allow
    // passing now, and grant the group no more than it had.
    auto mask = std::find_if(acl.begin(), acl.end(), [](auto& e) { return e.tag == kTagMask; });
    if (mask != acl.end()) {
        mask->perm |= kSearch;
    } else {
        // From 0700 only the new entry adds bits, so the mask is 1 and the mode then reads 0710.
        // From 0750 the group's 5 joins in and the mask is 5.
        std::uint16_t bits = kSearch;
        for (auto& e : acl)
            if (e.tag == kTagGroupObj || e.tag == kTagGroup || e.tag == kTagUser) bits |= e.perm;
        acl.push_back({kTagMask, bits, kNoId});
    }
    // The kernel rejects a list out of order; the tag values already rise in the order it expects.
    std::sort(acl.begin(), acl.end(), [](auto& a, auto& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });

    std::vector<unsigned char> bytes;
    put_le32(bytes, kAclVersion);
    for (auto& e : acl) {
        put_le16(bytes, e.tag);
        put_le16(bytes, e.perm);
        put_le32(bytes, e.tag == kTagUser || e.tag == kTagGroup ? e.id : kNoId);
    }
    if (::setxattr(dir.c_str(), kAclXattr, bytes.data(), bytes.size(), 0) != 0) {
        if (errno == ENOTSUP || errno == EOPNOTSUPP) return Passage::no_acl_support;
        throw_errno("could not let the postgres user pass through", dir);
    }
    return Passage::granted;
}

}  // namespace mervane::pg
