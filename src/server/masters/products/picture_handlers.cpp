// Product pictures: the upload that stores one per product and the route
// that serves a stored picture back.
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "masters/products/dto.hpp"
#include "masters/products/handlers.hpp"
#include "masters/products/picture_files.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/files/plain_files.hpp"
#include "platform/http/json_io.hpp"
#include "platform/http/multipart.hpp"
#include "platform/pg/data_dir.hpp"

namespace mervane::handlers::products_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kProductsCountProduct{"products.count_product",
                                                   "SELECT COUNT(*) FROM products WHERE id = $1"};
constexpr db::NamedStatement kProductsSetImage{
    "products.set_image", "UPDATE products SET image_filename = $1, updated_at = $2 WHERE id = $3"};

constexpr std::string_view kBadPictureName = "Tên tệp không hợp lệ";

std::filesystem::path product_pictures_dir() { return pg::resolve_data_dir() / "product_images"; }

}  // namespace

// POST /api/products/:id/image. The picture is written to a temporary file
// and renamed over the old one: a failed upload leaves the old picture whole.
http::Response upload_product_image(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto reader = http::MultipartReader::from_request(req);
    if (st.pool->acquire().query_one(kProductsCountProduct, id).get<std::int64_t>(0) == 0)
        throw AppError::not_found("Không tìm thấy hàng hoá");

    std::optional<http::MultipartField> file;
    try {
        while (auto field = reader.next_field()) {
            if (field->name == "file") {
                file = std::move(field);
                break;
            }
        }
    } catch (const http::Rejection& e) {
        throw AppError::bad_request(fmt::format("Dữ liệu tải lên không hợp lệ: {}", e.what()));
    }
    if (!file) throw AppError::bad_request("Thiếu trường 'file'");
    if (file->data.size() > kMaxPictureBytes) throw AppError::bad_request("Ảnh quá lớn (tối đa 5MB)");

    const std::string name = id + "." + stored_picture_extension(file->filename);
    // Product ids come from this program, but an imported one could carry
    // anything; a name that would leave the folder is refused.
    if (!files::is_plain_file_name(name)) throw AppError::bad_request(std::string(kBadPictureName));
    const auto dir = product_pictures_dir();
    files::make_private_dir(dir);
    files::replace_file(dir, name, file->data);
    st.pool->acquire().exec(kProductsSetImage, name, auth::unix_now(), id);
    return http::json_response(ImageAnswer{ImageFileName{name}});
}

// GET /api/products/images/:filename
http::Response get_product_image(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string name(req.param("filename"));
    if (!is_servable_picture_name(name)) throw AppError::bad_request(std::string(kBadPictureName));
    // Whatever else lies in the folder (a page, a script) is no picture of ours.
    if (!is_picture_file_name(name)) throw AppError::not_found("Không tìm thấy ảnh");
    auto bytes = files::read_file(product_pictures_dir(), name);
    if (!bytes) throw AppError::not_found("Không tìm thấy ảnh");
    http::Response r;
    r.status = 200;
    r.set_header("content-type", std::string(picture_media_type(name)));
    r.set_header("cache-control", "private, max-age=3600");
    // A stored file is shown as the picture its name says, never sniffed into a page.
    r.set_header("x-content-type-options", "nosniff");
    r.body = std::move(*bytes);
    return r;
}

}  // namespace mervane::handlers::products_api
