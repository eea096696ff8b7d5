#pragma once
// ZIP archives with whatever entries a test needs: hostile names, links,
// encrypted or oversized entries.
#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace mervane::test {

struct ZipItem {
    enum class Kind { File, Dir, Symlink, Hardlink };
    ZipItem(std::string n, std::string d, Kind k = Kind::File, std::string target = {})
        : name(std::move(n)), data(std::move(d)), kind(k), link_target(std::move(target)) {}
    std::string name;
    std::string data;
    Kind kind;
    std::string link_target;  // Symlink, Hardlink
};

// `options` such as "zip:encryption=zipcrypt" (with `passphrase`).
inline std::string build_zip(const std::vector<ZipItem>& items, const std::string& options = {},
                             const std::string& passphrase = {}) {
    std::vector<char> buf(64u << 20);
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (!options.empty() && archive_write_set_options(a, options.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(std::string("zip options: ") + archive_error_string(a));
    if (!passphrase.empty()) archive_write_set_passphrase(a, passphrase.c_str());
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* self, const void* data, size_t n) -> la_ssize_t {
            static_cast<std::string*>(self)->append(static_cast<const char*>(data), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        archive_entry_set_mtime(e, 1700000000, 0);
        switch (item.kind) {
            case ZipItem::Kind::File:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_perm(e, 0644);
                archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
                break;
            case ZipItem::Kind::Dir:
                archive_entry_set_filetype(e, AE_IFDIR);
                archive_entry_set_perm(e, 0755);
                break;
            case ZipItem::Kind::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_perm(e, 0777);
                archive_entry_set_symlink(e, item.link_target.c_str());
                break;
            case ZipItem::Kind::Hardlink:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_perm(e, 0644);
                archive_entry_set_hardlink(e, item.link_target.c_str());
                archive_entry_set_size(e, 0);
                break;
        }
        if (archive_write_header(a, e) != ARCHIVE_OK)
            throw std::runtime_error(std::string("zip header: ") + archive_error_string(a));
        if (item.kind == ZipItem::Kind::File && !item.data.empty())
            archive_write_data(a, item.data.data(), item.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace mervane::test
