// Picture names and media types, POST /api/products/:id/image and GET /api/products/images/:filename.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "masters/products/picture_files.hpp"
#include "tests/support/catalogue_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::handlers::products_api {
namespace {

namespace fs = std::filesystem;
using namespace test;
using mervane::test::error_body;

// Runs the name rules as plain functions, with no shop or folder behind them.
TEST(PictureFiles, StoredExtensionsServableNamesAndMediaTypes) {
    struct Ext {
        std::optional<std::string_view> upload;
        const char* stored;
    };
    // Only the text after the last dot of the last component counts: "x.png.gz" gives "gz", which
    // is not a known type, so "jpg" is stored. "x." has an empty extension and falls back the same
    // way.
    const Ext exts[] = {
        {"anh.PNG", "png"}, {"a.b/c.JPEG", "jpeg"}, {"c:\\x\\y.webp", "webp"}, {"x.gif", "gif"},
        {"x.tiff", "jpg"},  {"x.png.gz", "jpg"},    {".png", "jpg"},           {"noext", "jpg"},
        {"x.", "jpg"},      {std::nullopt, "jpg"},  {"a.png/b", "jpg"},
    };
    for (const auto& e : exts) {
        SCOPED_TRACE(std::string(e.upload.value_or("<none>")));
        EXPECT_EQ(stored_picture_extension(e.upload), e.stored);
    }
    struct Name {
        // A std::string, not a C string, so that the row with a NUL inside keeps all of its 7
        // bytes.
        std::string name;
        bool servable;
        const char* type;
    };
    // "noext" and "p1.unknownext" are servable here because this check looks only at the shape of
    // a name. The route refuses them later through is_picture_file_name.
    const Name names[] = {
        {"ABC.PNG", true, "image/png"},
        {"p1.jpg", true, "image/jpeg"},
        {"p1.jpeg", true, "image/jpeg"},
        {"p1.webp", true, "image/webp"},
        {"p1.gif", true, "image/gif"},
        {"noext", true, "application/octet-stream"},
        {"p1.unknownext", true, "application/octet-stream"},
        {"..", false, ""},
        {"a/b.png", false, ""},
        {"a\\b.png", false, ""},
        {"C:b.png", false, ""},
        {"x..y.png", false, ""},
        {".png", false, ""},
        {".tmp-p1.png", false, ""},
        {std::string("p1\0.png", 7), false, ""},
        {"", false, ""},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(is_servable_picture_name(n.name), n.servable);
        // Refused names never reach the media type lookup in the route, so their type column stays
        // empty and is not compared.
        if (n.servable) {
            EXPECT_EQ(picture_media_type(n.name), n.type);
        }
    }
}

// Builds a body with a single part. The disposition is passed whole so that a test can misname the
// field, and the boundary BND must match the one upload() puts in its header. The part's own
// image/png plays no role in the stored name, which comes from the file name.
std::string picture_form(const std::string& disposition, const std::string& data) {
    return "--BND\r\nContent-Disposition: " + disposition + "\r\nContent-Type: image/png\r\n\r\n" + data +
           "\r\n--BND--\r\n";
}
std::string picture_file_form(const std::string& filename, const std::string& data) {
    return picture_form("form-data; name=\"file\"; filename=\"" + filename + "\"", data);
}

std::string slurp_picture(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a fresh data folder through MERVANE_DATA_DIR, so the file counts and modes seen
// are those of that test's uploads alone.
class PictureRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mervane-pic-XXXXXX").string();
        // mkdtemp writes the final name into the buffer it is given, so tmpl holds the real path
        // only after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        data_dir_ = tmpl;
        env_.emplace("MERVANE_DATA_DIR", data_dir_.string());
    }
    void TearDown() override {
        // The override ends before the folder it points to is removed.
        env_.reset();
        fs::remove_all(data_dir_);
    }
    http::Response upload(Catalogue& shop, const std::string& id, const std::string& form) {
        return shop.call("POST", "/api/products/" + id + "/image", form, "multipart/form-data; boundary=BND");
    }
    // Must stay in step with product_pictures_dir() in the handlers.
    fs::path pictures() const { return data_dir_ / "product_images"; }
    // Counts every entry, names with a leading dot included, so a leftover temporary file shows
    // up. The iterator throws when the folder does not exist, so call this only after an upload
    // has created it.
    std::size_t files_in_pictures() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(pictures())) ++n;
        return n;
    }

    fs::path data_dir_;
    std::optional<mervane::test::ScopedEnv> env_;
};

TEST_F(PictureRoutes, UploadStoresUnderTheProductIdAndServesItBack) {
    Catalogue shop("picture_upload");
    shop.add_product("p1", "P1");
    // Of the uploaded name only the extension survives, lower-cased: "Ảnh.PNG" for product p1
    // becomes "p1.png".
    auto r = upload(shop, "p1", picture_file_form("Ảnh.PNG", "png-bytes"));
    EXPECT_EQ(r.body, R"({"data":{"image_filename":"p1.png"}})");
    EXPECT_EQ(slurp_picture(pictures() / "p1.png"), "png-bytes");
    EXPECT_EQ(shop.text("SELECT image_filename FROM products"), "p1.png");
    struct stat st {};
    ASSERT_EQ(::stat((pictures() / "p1.png").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may read the
    // picture or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(pictures().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto g = shop.call("GET", "/api/products/images/p1.png");
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "png-bytes");
    EXPECT_EQ(g.header("content-type").value_or(""), "image/png");
    EXPECT_EQ(g.header("cache-control").value_or(""), "private, max-age=3600");
    EXPECT_EQ(g.header("x-content-type-options").value_or(""), "nosniff");

    // Exactly 5 MiB is stored; a jpg upload leaves the png in the folder.
    r = upload(shop, "p1", picture_file_form("x.jpg", std::string(kMaxPictureBytes, 'a')));
    EXPECT_EQ(r.body, R"({"data":{"image_filename":"p1.jpg"}})");
    EXPECT_EQ(files_in_pictures(), 2u);

    // "p9.png" passes both name checks, so this 404 comes from the file read.
    auto missing = shop.call("GET", "/api/products/images/p9.png");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, error_body("Không tìm thấy ảnh"));
    // The encoded slash and backslash are decoded before the handler sees the name, so "a%2Fb.png"
    // is refused as "a/b.png" with the handler's own message.
    for (const char* bad : {"..", "x..y.png", "C:b.png", ".png", "a%2Fb.png", "a%5Cb.png"}) {
        SCOPED_TRACE(bad);
        auto b = shop.call("GET", std::string("/api/products/images/") + bad);
        EXPECT_EQ(b.status, 400);
        EXPECT_EQ(b.body, error_body("Tên tệp không hợp lệ"));
    }
    // A NUL in any path segment is refused by the router itself.
    auto nul = shop.call("GET", "/api/products/images/p1%00.png");
    EXPECT_EQ(nul.status, 400);
    EXPECT_EQ(nul.body, "Invalid `filename` in the path: a NUL character is not allowed");
}

TEST_F(PictureRoutes, RefusedUploadsWriteNothing) {
    Catalogue shop("picture_refusals");
    shop.add_product("p1", "P1");
    struct Case {
        const char* what;
        std::string id, form;
        std::string message;
        int status;
    };
    // The first case is wrong twice and pins the order: the product is looked up before any field
    // is read, so 404 wins over the broken form. "File" shows that field names are matched with
    // letter case, and the last body ends without its closing boundary.
    const Case cases[] = {
        {"no product, broken form", "nope", "garbage", "Không tìm thấy hàng hoá", 404},
        {"no part file", "p1", picture_form("form-data; name=\"File\"; filename=\"a.png\"", "x"), "Thiếu trường 'file'",
         400},
        {"too large", "p1", picture_file_form("a.png", std::string(kMaxPictureBytes + 1, 'a')),
         "Ảnh quá lớn (tối đa 5MB)", 400},
        {"broken form", "p1", "--BND\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nabc",
         "Dữ liệu tải lên không hợp lệ: Error parsing `multipart/form-data` request", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = upload(shop, c.id, c.form);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, error_body(c.message));
        EXPECT_FALSE(fs::exists(pictures() / "p1.png"));
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products WHERE image_filename IS NOT NULL"), 0);
    }
    // Without a boundary in the header the reader cannot be set up, which happens before the
    // product lookup.
    EXPECT_EQ(
        shop.call("POST", "/api/products/p1/image", picture_file_form("a.png", "x"), "multipart/form-data").status,
        400);
}

// The disk fills up halfway through a new picture: the old picture is still
// whole under its name, no temporary is left, and the row keeps its name.
TEST_F(PictureRoutes, AnUploadFailingMidWriteLeavesTheOldPicture) {
    Catalogue shop("picture_mid_write");
    shop.add_product("p1", "P1");
    ASSERT_EQ(upload(shop, "p1", picture_file_form("a.png", "old picture")).status, 200);
    // The second upload would store the same name, p1.png, so image_filename could not show an
    // update; the timestamp is compared instead.
    const std::int64_t updated = std::stoll(shop.text("SELECT updated_at::text FROM products"));

    // A limit on file size stands in for the full disk: writes past it fail in this process.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // SIGXFSZ ends the process by default. Once ignored, the write past the limit returns an error
    // that the upload can handle.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so the process may raise it again without privileges. The
    // 100,000 byte picture passes 4096 bytes partway through, while the old one is far below it.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = upload(shop, "p1", picture_file_form("b.png", std::string(100'000, 'n')));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    // The limit and the signal handler belong to the whole process, so both are back in place
    // before the checks.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(slurp_picture(pictures() / "p1.png"), "old picture");
    EXPECT_EQ(files_in_pictures(), 1u);
    EXPECT_EQ(std::stoll(shop.text("SELECT updated_at::text FROM products")), updated);
}

}  // namespace
}  // namespace mervane::handlers::products_api
