/*
 * Keeps attachment bytes as files directly inside one folder and prepares the text used to name
 * and download them. Writing, reading and removing all take the folder and a bare name, and the
 * name is checked before the file system is touched. A failed write throws, while a failed read or
 * removal is reported through the return value. No state is held between calls.
 */
#include "handlers/attachments/attachment_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/app_error.hpp"
#include "core/failure.hpp"
#include "pg/data_dir.hpp"

namespace mervane::handlers::attachments {
namespace {

constexpr std::size_t kMaxExtension = 16;

// Plain range tests do not depend on the locale and accept a negative char, which std::isalnum
// does not.
bool is_ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Call it straight after the failing system call, since it reads errno.
[[noreturn]] void fail_errno(std::string_view what, std::string_view name) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + std::string(name));
}

// Every path this module opens is built here, from a checked bare name: the
// result is always a direct child of `dir`.
std::filesystem::path child_path(const std::filesystem::path& dir, std::string_view name) {
    if (!is_plain_file_name(name)) throw core::Failure("attachment file name leaves its folder: " + std::string(name));
    return dir / std::string(name);
}

// Sole owner of a descriptor, closed on every exit path including exceptions; copying is disabled
// because two owners would close it twice.
class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// RFC 5987 attr-char: sent as is inside filename*; everything else is %XX.
bool is_attr_char(unsigned char c) noexcept {
    if (is_ascii_alnum(static_cast<char>(c))) return true;
    switch (c) {
        case '!': case '#': case '$': case '&': case '+': case '-': case '.':
        case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::filesystem::path attachments_dir() {
    try {
        auto dir = pg::resolve_data_dir() / "attachments";
        std::filesystem::create_directories(dir);
        return dir;
    } catch (...) {
        // Thrown inside the catch block, where the original exception is still the current one.
        throw core::AppError::internal_current();
    }
}

// Reduces the extension to short lowercase ASCII, or "bin" when it does not qualify.
// "C:\docs\Report.PDF" gives "pdf" and "a.tar.gz" gives "gz", while "README" and ".profile" give
// "bin".
std::string stored_extension(std::string_view original_name) {
    auto cut = original_name.find_last_of("/\\");
    std::string_view component = cut == std::string_view::npos ? original_name : original_name.substr(cut + 1);
    if (component == "..") return "bin";
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "bin";
    std::string ext(component.substr(dot + 1));
    if (ext.size() > kMaxExtension) return "bin";
    for (char& c : ext) {
        if (!is_ascii_alnum(c)) return "bin";
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// The ULID alphabet leaves out I, L, O and U, which look like other characters or form words;
// lowercase text is refused too.
bool is_ulid_text(std::string_view id) noexcept {
    if (id.size() != 26) return false;
    for (char c : id) {
        bool digit = c >= '0' && c <= '9';
        bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
        if (!digit && !letter) return false;
    }
    return true;
}

bool is_plain_file_name(std::string_view name) noexcept {
    if (name.empty() || name == ".") return false;
    // The explicit length 3 keeps the NUL byte in the set; it matters because c_str() paths end at
    // the first NUL. Two dots are refused anywhere, so "a..b" fails as well.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

void write_file(const std::filesystem::path& dir, std::string_view name, std::string_view bytes) {
    auto path = child_path(dir, name);
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, so the write cannot land
    // outside the folder through one. An existing file is emptied first.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) fail_errno("open", name);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno("write", name);
        }
        // write() may take fewer bytes than asked, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // close() is where some file systems report a failed write.
    if (::close(fd.release()) != 0) fail_errno("close", name);
}

// Returns nullopt when the file cannot be opened, is not a regular file or fails while being read;
// an empty file gives an empty string. A bad name throws instead.
std::optional<std::string> read_file(const std::filesystem::path& dir, std::string_view name) {
    auto path = child_path(dir, name);
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file tested is the one read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    // The size only saves reallocations; the loop reads to end of file whatever it says.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool remove_file(const std::filesystem::path& dir, std::string_view name) noexcept {
    // Tests the name directly because child_path would throw. False also covers a file that is
    // already gone.
    if (!is_plain_file_name(name)) return false;
    return ::unlink((dir / std::string(name)).c_str()) == 0;
}

// Quotes are dropped first, as one would end the quoted filename early. For Đơn "1".pdf the
// fallback is "__n 1.pdf" and the encoded form is "%C4%90%C6%A1n%201.pdf".
std::string download_disposition(std::string_view original_name) {
    std::string name;
    for (char c : original_name)
        if (c != '"') name.push_back(c);

    // The fallback for clients that ignore filename*: printable ASCII only,
    // one "_" per other character, backslashes too (an escape in quoted text).
    std::string fallback;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        // Control characters and UTF-8 continuation bytes match neither branch and vanish from the
        // fallback, so a multi-byte character leaves a single "_".
        if (c >= 0x20 && c < 0x7f && c != '\\') fallback.push_back(ch);
        else if (c == '\\' || c >= 0xC0) fallback.push_back('_');  // a UTF-8 lead byte starts a character
    }
    if (fallback.empty()) fallback = "tep-dinh-kem";

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (is_attr_char(c)) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            // High four bits first, then the low four: 0xC4 becomes "%C4".
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

// Refuses control characters except tab, since a CR or LF would end the header line. Bytes from
// 0x80 up pass, so UTF-8 text is accepted, as is an empty value.
bool is_header_text(std::string_view value) noexcept {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

}  // namespace mervane::handlers::attachments
