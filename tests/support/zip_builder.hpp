/*
 * Builds ZIP archives in memory with libarchive and can then falsify the sizes they declare.
 * `build_zip` writes the items in the given order and returns the bytes as a string.
 * `zip_with_lying_sizes` takes such a string and patches size fields in place, without moving a
 * byte, so the offsets stored in the archive stay valid.
 */
#pragma once
// ZIP archives with whatever entries a test needs: hostile names, links,
// encrypted or oversized entries.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mervane::test {

// `data` is written for File items only, and `link_target` is read only for the two link kinds.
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
    // Options and passphrase act on the chosen format, so they come after the format is set and
    // before the archive is opened.
    if (!options.empty() && archive_write_set_options(a, options.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(std::string("zip options: ") + archive_error_string(a));
    if (!passphrase.empty()) archive_write_set_passphrase(a, passphrase.c_str());
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* self, const void* data, size_t n) -> la_ssize_t {
            // Returning n tells libarchive that the whole block was taken.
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
                // A hard link is a regular entry that carries a link target and no content of its
                // own, hence the size of 0.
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
    // Closing writes the central directory through the callback into `out`, so it must come before
    // the return.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The same archive with every entry claiming to unpack to 100 bytes (in its
// local header, its data descriptor and the central directory): a bomb that
// passes any check of the claimed sizes.
inline std::string zip_with_lying_sizes(std::string zip) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(zip.at(at))) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(zip.at(at + 1))) << 8;
    };
    // ZIP numbers are little-endian: the bytes 50 4B 01 02 read as 0x02014b50. Reads go through
    // at(), so an offset past the end throws.
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto lie = [&](std::size_t at) {
        if (u32(at) == 0) return;  // no size here (a data descriptor carries it)
        // The explicit length 4 keeps the NUL bytes; 0x64 is 100.
        zip.replace(at, 4, std::string("\x64\0\0\0", 4));
    };
    // The end record stands at the tail, so the search runs backwards.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) throw std::runtime_error("no end of central directory");
    std::size_t at = u32(end + 16);
    for (std::uint32_t i = 0, n = u16(end + 10); i < n; ++i) {
        if (u32(at) != 0x02014b50) throw std::runtime_error("bad central directory");
        const std::size_t local = u32(at + 42);
        const std::uint32_t packed = u32(at + 20);
        lie(at + 24);
        lie(local + 22);
        // Flag bit 3 means the sizes follow the packed data. With the local header at 0, a 5-byte
        // name, no extra field and 10 packed bytes, the descriptor starts at 30 + 5 + 10 = 45. Its
        // signature is optional; if present, the fields start at 49, and the unpacked size, after
        // CRC and packed size, is at 57.
        if (u16(local + 6) & 8) {
            std::size_t d = local + 30 + u16(local + 26) + u16(local + 28) + packed;
            if (u32(d) == 0x08074b50) d += 4;
            lie(d + 8);
        }
        // A central entry is 46 fixed bytes plus name, extra field and comment.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return zip;
}

}  // namespace mervane::test
