// Attachments through the whole router, with files in a data folder of the
// test's own: upload, list, download, delete, rights, and hostile names and ids.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/tokens.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::handlers::attachments_api {
namespace {

using namespace mervane::test;
namespace fs = std::filesystem;

// One part of a multipart/form-data body. Without a type the Content-Type line is left out, which
// is how the tests send a file of undeclared type.
struct Part {
    std::string disposition;  // the Content-Disposition value of the part
    std::optional<std::string> type;
    std::string data;
};

// The file name goes between the quotes as it is, so a name that needs escaping, or the filename*
// form, has to be given as a full disposition instead.
Part file_part(const std::string& filename, std::optional<std::string> type, std::string data) {
    return {"form-data; name=\"file\"; filename=\"" + filename + "\"", std::move(type), std::move(data)};
}

// Puts the parts into a request body. The boundary BND must match the one named in the
// content-type header that upload sends. The empty line ends the headers of a part, and the line
// break after the data belongs to the next boundary, not to the file.
std::string multipart(const std::vector<Part>& parts) {
    std::string b;
    for (const auto& p : parts) {
        b += "--BND\r\nContent-Disposition: " + p.disposition + "\r\n";
        if (p.type) b += "Content-Type: " + *p.type + "\r\n";
        b += "\r\n" + p.data + "\r\n";
    }
    return b + "--BND--\r\n";
}

// Opened in binary mode so the bytes compare unchanged. A file that cannot be opened reads as
// empty text, so a comparison with real content still fails.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One router and database serve the whole suite, while the data folder and the attachment rows
// start empty for each test, so a test may compare the complete contents of the folder.
class AttachmentRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<ApiFixture>("attachment_routes");
        api_->add_user("u-owner", "chu", std::nullopt, "matkhau1", "owner");
        api_->add_user("u-clerk", "thu", std::nullopt, "matkhau1", "sales");
        auto c = api_->pool->acquire();
        // Rights the role already has are removed first, so the clerk holds just the three below:
        // sale files may be changed, product files seen but not changed. The refusals table relies
        // on that difference.
        c.exec("DELETE FROM role_permissions WHERE role = 'sales'");
        // The clerk sees every employee's sales: these are the files' own rights;
        // the limit to one's own orders is tested with the sale orders.
        c.exec("INSERT INTO role_permissions (role, feature, allowed, can_edit, updated_at) VALUES"
               " ('sales', 'ops.sales', TRUE, TRUE, 0), ('sales', 'master.products', TRUE, FALSE, 0),"
               " ('sales', 'reports.all_sales', TRUE, FALSE, 0)");
    }
    static void TearDownTestSuite() { api_.reset(); }

    void SetUp() override {
        // mkdtemp writes the folder's real name over the X characters, so it needs a writable
        // string, and the path is taken from it afterwards.
        std::string tmpl = (fs::temp_directory_path() / "mervane-att-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        data_dir_ = tmpl;
        // Points the server's data directory at this test's folder; it has to be set before the
        // first request of the test looks for the attachments folder.
        env_.emplace("MERVANE_DATA_DIR", data_dir_.string());
        api_->pool->acquire().exec("DELETE FROM attachments");
    }
    void TearDown() override {
        // The variable is given up before the folder it names is deleted.
        env_.reset();
        fs::remove_all(data_dir_);
        // Frees the clock even when a failed ASSERT left a test before its own reset, so a fixed
        // time cannot leak into the next one.
        auth::set_fixed_now(std::nullopt);
    }

    // The login names must match the users added in SetUpTestSuite; an id other than "u-owner" is
    // given the clerk's.
    static std::string token(const std::string& user) {
        return api_->token_for(user, user == "u-owner" ? "chu" : "thu", "x");
    }
    // The query is added to the path unchanged, so callers percent-encode it themselves, as the
    // blank entity_type in the refusals table does.
    static http::Response upload(const std::string& user, const std::string& query, const std::vector<Part>& parts) {
        return api_->send(
            "POST", "/api/attachments?" + query, multipart(parts),
            {{"content-type", "multipart/form-data; boundary=BND"}, {"authorization", "Bearer " + token(user)}});
    }
    static http::Response call(const std::string& method, const std::string& path, const std::string& user) {
        return api_->with_bearer(method, path, token(user));
    }
    // The id of a successful upload.
    static std::string uploaded(const http::Response& r) {
        // EXPECT, because gtest's ASSERT macros work just in functions returning void. A failed
        // upload therefore gives back an empty id, and callers that go on to use it check for
        // that.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? str(parse(r).at("data"), "id") : std::string();
    }
    fs::path folder() const { return data_dir_ / "attachments"; }
    std::vector<std::string> files_in_folder() const {
        std::vector<std::string> names;
        // The folder does not exist until something creates it; that counts as no files rather
        // than an error.
        if (fs::exists(folder()))
            for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::unique_ptr<ApiFixture> api_;
    fs::path data_dir_;
    // An optional, so that the variable is set in SetUp and given up in TearDown, at moments the
    // fixture chooses.
    std::optional<ScopedEnv> env_;
};

// Follows two files through their whole life: the first with a name and type, the second with
// neither, to show the defaults.
TEST_F(AttachmentRoutes, UploadListDownloadDelete) {
    // A fixed clock makes created_at predictable, so whole response bodies can be compared.
    auth::set_fixed_now(1'741'600'000);
    // Three parts go up and one is stored: the part not named "file" is skipped, and of the two
    // that are, the first wins. The size of 14 is the length of "%PDF-1.4 first".
    auto r = upload("u-clerk", "entity_type=sale&entity_id=S1",
                    {{"form-data; name=\"note\"", std::nullopt, "skipped"},
                     file_part("Báo giá.PDF", "application/pdf", "%PDF-1.4 first"),
                     file_part("second.txt", "text/plain", "never read")});
    const std::string first = uploaded(r);
    EXPECT_EQ(r.body, R"({"data":{"created_at":1741600000,"id":")" + first +
                          R"(","mime":"application/pdf","original_name":"Báo giá.PDF","size_bytes":14}})");
    // The stored name is the new id plus the lower-cased extension; "Báo giá.PDF" survives in the
    // row alone.
    EXPECT_EQ(slurp(folder() / (first + ".pdf")), "%PDF-1.4 first");

    // Fifty seconds later, so the order of the list below is decided by time: the newer file comes
    // first.
    auth::set_fixed_now(1'741'600'050);
    // With no file name and no type, the row gets the name "tep-dinh-kem" and a null mime, and the
    // stored file ends in ".bin".
    const std::string second = uploaded(
        upload("u-clerk", "entity_type=sale&entity_id=S1", {{"form-data; name=\"file\"", std::nullopt, "\x89PNG"}}));
    auth::set_fixed_now(std::nullopt);

    auto list = call("GET", "/api/attachments?entity_type=sale&entity_id=S1", "u-clerk");
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.body,
              R"({"data":[{"created_at":1741600050,"id":")" + second +
                  R"(","mime":null,"original_name":"tep-dinh-kem","size_bytes":4},{"created_at":1741600000,"id":")" +
                  first + R"(","mime":"application/pdf","original_name":"Báo giá.PDF","size_bytes":14}]})");
    // A record without files gives an empty list, not a 404.
    EXPECT_EQ(call("GET", "/api/attachments?entity_type=sale&entity_id=S2", "u-clerk").body, R"({"data":[]})");

    auto d = call("GET", "/api/attachments/" + first + "/download", "u-clerk");
    ASSERT_EQ(d.status, 200) << d.body;
    EXPECT_EQ(d.body, "%PDF-1.4 first");
    EXPECT_EQ(d.header("content-type"), "application/pdf");
    // In the plain name "á" becomes one "_"; in the encoded one it becomes its two bytes, C3 and
    // A1, and the space becomes %20.
    EXPECT_EQ(d.header("content-disposition"),
              "attachment; filename=\"B_o gi_.PDF\"; filename*=UTF-8''B%C3%A1o%20gi%C3%A1.PDF");
    // nosniff stops a browser from guessing another type than the one sent, and the sandbox policy
    // takes scripts and the API's origin away from a page that is opened anyway.
    EXPECT_EQ(d.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(d.header("content-security-policy"), "sandbox");
    // No type was stored for the second file, so it is served as plain bytes.
    EXPECT_EQ(call("GET", "/api/attachments/" + second + "/download", "u-clerk").header("content-type"),
              "application/octet-stream");

    auto del = call("DELETE", "/api/attachments/" + first, "u-clerk");
    EXPECT_EQ(del.status, 200);
    EXPECT_EQ(del.body, R"({"message":"Đã xoá"})");
    // Deleting takes the file from the disk along with the row, and leaves the other file of the
    // same record alone.
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{second + ".bin"});
    auto gone = call("GET", "/api/attachments/" + first + "/download", "u-clerk");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, error_body("Không tìm thấy tệp đính kèm"));
}

// HTML and SVG can carry scripts. They are accepted and keep their content and type; what protects
// the reader is the set of headers on the download.
TEST_F(AttachmentRoutes, ScriptableUploadsAreServedAsSandboxedDownloads) {
    const std::string html = "<script>fetch('/api/auth/me')</script>";
    const std::string id =
        uploaded(upload("u-clerk", "entity_type=sale&entity_id=S1", {file_part("x.html", "text/html", html)}));
    // Sent without a type, so the server has to find one itself.
    const std::string svg = uploaded(upload("u-clerk", "entity_type=sale&entity_id=S1",
                                            {file_part("logo.svg", std::nullopt, "<svg onload=alert(1)/>")}));
    auto d = call("GET", "/api/attachments/" + id + "/download", "u-clerk");
    EXPECT_EQ(d.body, html);
    EXPECT_EQ(d.header("content-type"), "text/html");
    EXPECT_EQ(d.header("content-disposition"), "attachment; filename=\"x.html\"; filename*=UTF-8''x.html");
    EXPECT_EQ(d.header("content-security-policy"), "sandbox");
    EXPECT_EQ(d.header("x-content-type-options"), "nosniff");
    auto s = call("GET", "/api/attachments/" + svg + "/download", "u-clerk");
    EXPECT_EQ(s.header("content-type"), "image/svg+xml");  // guessed from the stored name
    EXPECT_EQ(s.header("content-disposition"), "attachment; filename=\"logo.svg\"; filename*=UTF-8''logo.svg");
}

// Each name is followed from upload to download: the row keeps the client's name, the disk gets
// the id and an extension, and the header gets the two written forms.
TEST_F(AttachmentRoutes, ClientFileNamesNeverChooseThePath) {
    struct Case {
        std::string disposition;
        std::string original_name;  // as stored and listed
        std::string extension;      // of the stored file
        std::string download_name;  // Content-Disposition
    };
    // Just the part after the last slash or backslash can give an extension: "../../outside.sh"
    // gives "sh", while "a.png\..\..\evil" ends in "evil" and gives "bin". The space in "x.ph p"
    // also gives "bin", and "tail." an empty extension, so that stored name ends in a dot. The %00
    // is gone from the stored name, and double quotes stay in the row but not in the header.
    const Case cases[] = {
        {R"(form-data; name="file"; filename="../../outside.sh")", "../../outside.sh", "sh",
         "attachment; filename=\"../../outside.sh\"; filename*=UTF-8''..%2F..%2Foutside.sh"},
        {R"(form-data; name="file"; filename="..")", "..", "bin", "attachment; filename=\"..\"; filename*=UTF-8''.."},
        {R"(form-data; name="file"; filename=".htaccess")", ".htaccess", "bin",
         "attachment; filename=\".htaccess\"; filename*=UTF-8''.htaccess"},
        {R"(form-data; name="file"; filename="report.final.XLSX")", "report.final.XLSX", "xlsx",
         "attachment; filename=\"report.final.XLSX\"; filename*=UTF-8''report.final.XLSX"},
        {R"(form-data; name="file"; filename="x.ph p")", "x.ph p", "bin",
         "attachment; filename=\"x.ph p\"; filename*=UTF-8''x.ph%20p"},
        {R"(form-data; name="file"; filename="a.png\..\..\evil")", "a.png\\..\\..\\evil", "bin",
         "attachment; filename=\"a.png_.._.._evil\"; filename*=UTF-8''a.png%5C..%5C..%5Cevil"},
        {R"(form-data; name="file"; filename*=UTF-8''a%00%2F..%2Fb.PnG)", "a/../b.PnG", "png",
         "attachment; filename=\"a/../b.PnG\"; filename*=UTF-8''a%2F..%2Fb.PnG"},
        {R"(form-data; name="file"; filename="tail.")", "tail.", "",
         "attachment; filename=\"tail.\"; filename*=UTF-8''tail."},
        {R"(form-data; name="file"; filename="say \"hi\".txt")", "say \"hi\".txt", "txt",
         "attachment; filename=\"say hi.txt\"; filename*=UTF-8''say%20hi.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition);
        auto r = upload("u-clerk", "entity_type=sale&entity_id=S1", {{c.disposition, "text/plain", "data"}});
        const std::string id = uploaded(r);
        // uploaded has already recorded the failure; the remaining cases still run.
        if (id.empty()) continue;
        EXPECT_EQ(str(parse(r).at("data"), "original_name"), c.original_name);
        // The folder can be compared as a whole because each case deletes its own file at the end.
        EXPECT_EQ(files_in_folder(), std::vector<std::string>{id + "." + c.extension});
        auto d = call("GET", "/api/attachments/" + id + "/download", "u-clerk");
        EXPECT_EQ(d.status, 200);
        EXPECT_EQ(d.header("content-disposition"), c.download_name);
        EXPECT_EQ(call("DELETE", "/api/attachments/" + id, "u-clerk").status, 200);
    }
    // Nothing was ever written beside the folder.
    std::vector<std::string> top;
    // A path that climbed one level out of the folder would show up here as a second entry.
    for (const auto& e : fs::directory_iterator(data_dir_)) top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"attachments"});
}

// Characters that reorder or hide text can disguise a file name, so they are dropped at upload;
// the stored name, the list and the header then agree.
TEST_F(AttachmentRoutes, ShownNamesLoseBidiAndControlCharacters) {
    struct Case {
        const char* what;
        std::string disposition;
        std::string original_name;  // as stored and listed
        std::string download_name;  // Content-Disposition
    };
    // The bytes E2 80 AE are U+202E, which shows the text after it from right to left: "invoice"
    // and "fdp.exe" would look like "invoiceexe.pdf". The literal is split after \xAE because the
    // "f" that follows would otherwise be read as another hex digit. In the control case the tab,
    // ESC, DEL and U+0085 all go, leaving "ab.txt". A name with nothing left gets the default one.
    const Case cases[] = {
        {"right-to-left override",
         "form-data; name=\"file\"; filename=\"invoice\xE2\x80\xAE"
         "fdp.exe\"",
         "invoicefdp.exe", "attachment; filename=\"invoicefdp.exe\"; filename*=UTF-8''invoicefdp.exe"},
        {"override sent escaped", "form-data; name=\"file\"; filename*=UTF-8''b%C3%A1o%E2%80%AEfdp.exe", "báofdp.exe",
         "attachment; filename=\"b_ofdp.exe\"; filename*=UTF-8''b%C3%A1ofdp.exe"},
        {"isolates and marks", "form-data; name=\"file\"; filename*=UTF-8''%E2%81%A6x%E2%81%A9%E2%80%8F.pdf", "x.pdf",
         "attachment; filename=\"x.pdf\"; filename*=UTF-8''x.pdf"},
        {"control characters", "form-data; name=\"file\"; filename*=UTF-8''a%09b%1B%7F%C2%85.txt", "ab.txt",
         "attachment; filename=\"ab.txt\"; filename*=UTF-8''ab.txt"},
        {"nothing visible left", "form-data; name=\"file\"; filename*=UTF-8''%E2%80%AE%E2%80%AD", "tep-dinh-kem",
         "attachment; filename=\"tep-dinh-kem\"; filename*=UTF-8''tep-dinh-kem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = upload("u-clerk", "entity_type=sale&entity_id=S1", {{c.disposition, "text/plain", "data"}});
        const std::string id = uploaded(r);
        ASSERT_FALSE(id.empty()) << r.body;
        EXPECT_EQ(str(parse(r).at("data"), "original_name"), c.original_name);
        auto d = call("GET", "/api/attachments/" + id + "/download", "u-clerk");
        EXPECT_EQ(d.header("content-disposition"), c.download_name);
        EXPECT_EQ(call("DELETE", "/api/attachments/" + id, "u-clerk").status, 200);
    }
}

// First come ids that do not have the form of ours, then rows written straight into the table with
// stored names an upload would not produce or files that are not there.
TEST_F(AttachmentRoutes, HostileIdsAndStoredNames) {
    // Ids that are not ours name nothing, before any right is checked. (A
    // NUL is refused by the router for every route: NulInput.)
    for (const std::string id :
         {"..%2F..%2Fetc%2Fpasswd", "01HX", "01jq0000000000000000000000", "01JQ000000000000000000000I"}) {
        SCOPED_TRACE(id);
        // The ids are, in turn, an encoded path, one too short, one in lower case and one with the
        // letter I. They get the same answer as an attachment that was deleted. GET needs the
        // "/download" suffix, DELETE takes the bare id.
        for (const char* method : {"GET", "DELETE"}) {
            auto r = call(method, "/api/attachments/" + id + (method[0] == 'G' ? "/download" : ""), "u-clerk");
            EXPECT_EQ(r.status, 404);
            EXPECT_EQ(r.body, error_body("Không tìm thấy tệp đính kèm"));
        }
    }

    // Rows whose stored name leaves the folder or is a link out of it.
    fs::create_directories(folder());
    { std::ofstream(data_dir_ / "secret.txt") << "secret"; }
    // The link has a well-formed name, so checking the name alone would let it through; reading
    // must refuse to follow it.
    fs::create_symlink(data_dir_ / "secret.txt", folder() / "01JQ0000000000000000000002.txt");
    // The three rows fail in different ways: the first name climbs out of the folder, the second
    // is the link, and the third is well formed but has no file.
    api_->pool->acquire().exec(
        "INSERT INTO attachments (id, entity_type, entity_id, stored_name, original_name, mime, size_bytes, created_at)"
        " VALUES ('01JQ0000000000000000000001', 'sale', 'S1', '../secret.txt', 'a.txt', NULL, 6, 0),"
        "        ('01JQ0000000000000000000002', 'sale', 'S1', '01JQ0000000000000000000002.txt', 'b.txt', NULL, 6, 0),"
        "        ('01JQ0000000000000000000003', 'sale', 'S1', '01JQ0000000000000000000003.png', 'c.png', NULL, 6, 0)");
    // A stored name that is not a plain file name is refused as such, before any file is looked
    // for.
    auto dotdot = call("GET", "/api/attachments/01JQ0000000000000000000001/download", "u-clerk");
    EXPECT_EQ(dotdot.status, 400);
    EXPECT_EQ(dotdot.body, error_body("Tên tệp không hợp lệ"));
    // A link and a missing file get the same answer, so the response does not tell them apart.
    for (const char* id : {"01JQ0000000000000000000002", "01JQ0000000000000000000003"}) {
        auto r = call("GET", std::string("/api/attachments/") + id + "/download", "u-clerk");
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, error_body("Tệp không còn trên máy"));
    }
    // Deleting succeeds although there is no file in the folder to remove, so such rows can still
    // be cleared away.
    for (const char* id : {"01JQ0000000000000000000001", "01JQ0000000000000000000003"}) {
        auto r = call("DELETE", std::string("/api/attachments/") + id, "u-clerk");
        EXPECT_EQ(r.body, R"({"message":"Đã xoá"})");
    }
    // The first deleted row named this file through "../", and the file is still there.
    EXPECT_EQ(slurp(data_dir_ / "secret.txt"), "secret");
    // The row left over is that of the link, which was not deleted.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM attachments"), 1);
}

// Every refusal is checked with its status and exact body, and then that none of them left a file
// behind.
TEST_F(AttachmentRoutes, RefusalsTable) {
    struct Case {
        std::string user;
        std::string query;
        std::vector<Part> parts;
        int status;
        std::string body;
    };
    // The limit is 25 × 1024 × 1024 = 26,214,400 bytes.
    const std::string big(26'214'401, 'x');  // NOLINT(bugprone-string-constructor): one byte over the limit
    // A type of nothing but spaces counts as missing, and a missing id is refused for the owner as
    // well. "invoice" has no feature, so the clerk is refused the kind itself; "product" has one,
    // but the clerk's right to it is view alone. The query without entity_type is answered in
    // plain text, not in the usual error body.
    const Case cases[] = {
        {"u-clerk",
         "entity_type=%20%20%20&entity_id=S1",
         {file_part("a.txt", std::nullopt, "a")},
         400,
         error_body("Thiếu entity_type/entity_id")},
        {"u-owner",
         "entity_type=sale&entity_id=",
         {file_part("a.txt", std::nullopt, "a")},
         400,
         error_body("Thiếu entity_type/entity_id")},
        {"u-clerk",
         "entity_type=invoice&entity_id=I1",
         {file_part("a.txt", std::nullopt, "a")},
         403,
         error_body("Không có quyền với loại chứng từ này")},
        {"u-clerk",
         "entity_type=product&entity_id=P1",
         {file_part("a.txt", std::nullopt, "a")},
         403,
         error_body("Vai trò 'sales' không có quyền sửa 'Hàng hoá'")},
        {"u-clerk",
         "entity_type=sale&entity_id=S1",
         {{"form-data; name=\"other\"", std::nullopt, "a"}},
         400,
         error_body("Thiếu trường 'file'")},
        {"u-clerk",
         "entity_type=sale&entity_id=S1",
         {file_part("big.bin", std::nullopt, big)},
         400,
         error_body("Tệp quá lớn (tối đa 25MB)")},
        {"u-clerk",
         "entity_id=S1",
         {file_part("a.txt", std::nullopt, "a")},
         400,
         "Failed to deserialize query string: missing field `entity_type`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = upload(c.user, c.query, c.parts);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    // The body stops inside the first part, with neither an end to its headers nor a closing
    // boundary. It is sent by hand because multipart always closes what it builds.
    auto broken = api_->send(
        "POST", "/api/attachments?entity_type=sale&entity_id=S1", "--BND\r\nno end",
        {{"content-type", "multipart/form-data; boundary=BND"}, {"authorization", "Bearer " + token("u-clerk")}});
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.body, error_body("Dữ liệu tải lên không hợp lệ: Error parsing `multipart/form-data` request"));
    // This covers the oversized file too: nothing of it may stay on the disk.
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{});

    // Exactly 25 MiB is accepted; an owner may attach to any kind, which then
    // only owner and admin can see.
    const std::string at_limit = uploaded(
        upload("u-owner", "entity_type=invoice&entity_id=I1", {file_part("max.bin", std::nullopt, big.substr(1))}));
    // Dropping one character from the oversized text gives exactly the limit, and the whole of it
    // must reach the disk.
    EXPECT_EQ(fs::file_size(folder() / (at_limit + ".bin")), 26'214'400u);
    auto peek = call("GET", "/api/attachments?entity_type=invoice&entity_id=I1", "u-clerk");
    EXPECT_EQ(peek.status, 403);
    EXPECT_EQ(peek.body, error_body("Không có quyền với loại chứng từ này"));
    EXPECT_EQ(call("GET", "/api/attachments/" + at_limit + "/download", "u-owner").status, 200);
    // The file exists, so the clerk's refusal comes from the kind stored in its row; the request
    // itself names just the id.
    auto del = call("DELETE", "/api/attachments/" + at_limit, "u-clerk");
    EXPECT_EQ(del.status, 403);
    EXPECT_EQ(del.body, error_body("Không có quyền với loại chứng từ này"));
}

}  // namespace
}  // namespace mervane::handlers::attachments_api
