/*
 * Defines the shapes that product, unit, group, price and image routes read from requests and
 * write as answers. A struct's members are named again in the MERVANE_RECORD that follows it, so a
 * member added, renamed or moved has to be changed in both places. Requests use std::optional
 * where a handler must tell a missing value from zero or empty text. Many answers wrap their
 * payload in a `data` member, while plain confirmations put their members at the top level.
 */
#pragma once
// Request and answer records of the product catalogue routes. Answer records
// declare their members in ascending byte order of their names, the order
// every generic answer is written in (platform/core/json_codec.hpp), so a
// product reads the same through a record or a generic value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "masters/product_units/product_units.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/record.hpp"

namespace mervane::handlers::products_api {

using product_units::ProductUnitInput;

// A new member goes to its sorted place, not to the end, and into ProductListItem too, which
// repeats these members. For example, `barcode` would come before `code`.
struct Product {
    std::string code;
    std::optional<std::string> color;
    std::string cost_method;
    std::int64_t created_at = 0;
    double default_price = 0;
    bool has_expiry = false;
    std::string id;
    std::optional<std::string> image_filename;
    bool is_active = true;
    double min_stock = 0;
    std::string name;
    std::optional<std::string> note;
    std::optional<std::string> product_group_id;
    std::optional<std::string> product_group_name;
    bool track_lot_serial = false;
    std::string unit;
    std::int64_t updated_at = 0;
};
MERVANE_RECORD(Product,
               (code, color, cost_method, created_at, default_price, has_expiry, id, image_filename, is_active,
                min_stock, name, note, product_group_id, product_group_name, track_lot_serial, unit, updated_at))

struct ProductUnit {
    // Declared first because of the sorted order, whereas ProductUnitInput starts with
    // `unit_name`; positional initialisers written for one do not fit the other.
    double conversion_factor = 0;
    std::string id;
    bool is_base = false;
    std::string product_id;
    std::string unit_name;
    double unit_price = 0;
};
MERVANE_RECORD(ProductUnit, (conversion_factor, id, is_base, product_id, unit_name, unit_price))

// A product of the list page: the product's members with its unit lines.
struct ProductListItem {
    // Product's members are repeated flat instead of nested, so that `units` appears beside them
    // in the same JSON object. ProductDetail nests the product instead, and the two shapes are not
    // interchangeable for a client.
    std::string code;
    std::optional<std::string> color;
    std::string cost_method;
    std::int64_t created_at = 0;
    double default_price = 0;
    bool has_expiry = false;
    std::string id;
    std::optional<std::string> image_filename;
    bool is_active = true;
    double min_stock = 0;
    std::string name;
    std::optional<std::string> note;
    std::optional<std::string> product_group_id;
    std::optional<std::string> product_group_name;
    bool track_lot_serial = false;
    std::string unit;
    // Sits between `unit` and `updated_at`: "unit" is a prefix of "units" and so sorts first, and
    // 'n' comes before 'p'.
    std::vector<ProductUnit> units;
    std::int64_t updated_at = 0;
};
MERVANE_RECORD(ProductListItem,
               (code, color, cost_method, created_at, default_price, has_expiry, id, image_filename, is_active,
                min_stock, name, note, product_group_id, product_group_name, track_lot_serial, unit, units, updated_at))

struct ProductPage {
    std::vector<ProductListItem> data;
    std::int64_t limit = 0;
    std::int64_t page = 0;
    std::int64_t total = 0;
};
MERVANE_RECORD(ProductPage, (data, limit, page, total))

struct ProductDetail {
    Product product;
    std::vector<ProductUnit> units;
};
MERVANE_RECORD(ProductDetail, (product, units))
struct ProductDetailAnswer {
    ProductDetail data;
};
MERVANE_RECORD(ProductDetailAnswer, (data))
struct ProductAnswer {
    Product data;
};
MERVANE_RECORD(ProductAnswer, (data))

struct CreateProductRequest {
    std::optional<std::string> code;
    // Plain here but optional in UpdateProductRequest, as a new product needs a name while an
    // update may leave it alone.
    std::string name;
    std::optional<std::string> unit;
    std::optional<double> default_price;
    std::optional<std::string> color;
    std::optional<std::string> product_group_id;
    std::optional<std::string> cost_method;
    std::optional<bool> track_lot_serial;
    std::optional<bool> has_expiry;
    std::optional<double> min_stock;
    std::optional<std::string> note;
    // Not optional: leaving the list out and sending an empty one both give an empty vector, which
    // validate_product_units accepts.
    std::vector<ProductUnitInput> units;
};
MERVANE_RECORD(CreateProductRequest, (code, name, unit, default_price, color, product_group_id, cost_method,
                                      track_lot_serial, has_expiry, min_stock, note, units))
constexpr core::MemberRule mervane_member_rule(const CreateProductRequest*, std::string_view member) {
    // The rule is asked for by member name, so renaming `units` without changing this string would
    // silently drop its default.
    return member == "units" ? core::MemberRule{.defaulted = true, .may_end_array = true} : core::MemberRule{};
}

struct UpdateProductRequest {
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> unit;
    std::optional<double> default_price;
    std::optional<std::string> color;
    std::optional<std::string> product_group_id;
    std::optional<std::string> cost_method;
    std::optional<bool> track_lot_serial;
    std::optional<bool> has_expiry;
    std::optional<double> min_stock;
    std::optional<std::string> note;
    std::optional<bool> is_active;
    // Optional so that an omitted list differs from an empty one. The difference matters because
    // plan_unit_reconciliation takes an empty list as a request to remove every stored unit.
    std::optional<std::vector<ProductUnitInput>> units;
};
MERVANE_RECORD(UpdateProductRequest, (code, name, unit, default_price, color, product_group_id, cost_method,
                                      track_lot_serial, has_expiry, min_stock, note, is_active, units))
constexpr core::MemberRule mervane_member_rule(const UpdateProductRequest*, std::string_view member) {
    // Unlike the create request, `units` is not marked as defaulted here, since an empty optional
    // already stands for a list that was left out.
    return member == "units" ? core::MemberRule{.may_end_array = true} : core::MemberRule{};
}

// Unlike ProductUnitInput, price and base flag are optional, so a handler can see that they were
// not given instead of reading 0 and false.
struct CreateProductUnitRequest {
    std::string unit_name;
    double conversion_factor = 0;
    std::optional<double> unit_price;
    std::optional<bool> is_base;
};
MERVANE_RECORD(CreateProductUnitRequest, (unit_name, conversion_factor, unit_price, is_base))
struct ProductUnitAnswer {
    ProductUnit data;
};
MERVANE_RECORD(ProductUnitAnswer, (data))

struct MessageAnswer {
    std::string message;
};
MERVANE_RECORD(MessageAnswer, (message))

struct DeletedAnswer {
    // Preset to true, so a handler fills in just the message. DeactivatedAnswer has `deactivated`
    // in this place, which lets a client tell the two outcomes apart by member name.
    bool deleted = true;
    std::string message;
};
MERVANE_RECORD(DeletedAnswer, (deleted, message))

struct DocRefAnswer {
    std::string doc_type;
    std::string id;
    std::string no;
};
MERVANE_RECORD(DocRefAnswer, (doc_type, id, no))

struct DeactivatedAnswer {
    bool deactivated = true;
    std::string message;
    std::vector<DocRefAnswer> refs;
    std::int64_t refs_more = 0;
};
MERVANE_RECORD(DeactivatedAnswer, (deactivated, message, refs, refs_more))

struct SuggestedPriceQuery {
    std::optional<std::string> customer_id;
    std::optional<std::string> unit;
};
MERVANE_RECORD(SuggestedPriceQuery, (customer_id, unit))
struct SuggestedPrice {
    // JSON has no number for infinity or NaN, hence an optional rather than a plain double.
    std::optional<double> price;  // null when not finite
    std::string source;
};
MERVANE_RECORD(SuggestedPrice, (price, source))
struct SuggestedPriceAnswer {
    SuggestedPrice data;
};
MERVANE_RECORD(SuggestedPriceAnswer, (data))

struct ImageFileName {
    std::string image_filename;
};
MERVANE_RECORD(ImageFileName, (image_filename))
struct ImageAnswer {
    ImageFileName data;
};
MERVANE_RECORD(ImageAnswer, (data))

struct ProductGroup {
    // The group handlers fill this struct by position: code, created_at, id, name. Swapping `id`
    // and `name` would still compile, both being strings, and would store and answer them the
    // wrong way round. The code is optional because the list route reads its column as nullable.
    std::optional<std::string> code;
    std::int64_t created_at = 0;
    std::string id;
    std::string name;
};
MERVANE_RECORD(ProductGroup, (code, created_at, id, name))
struct ProductGroupList {
    std::vector<ProductGroup> data;
};
MERVANE_RECORD(ProductGroupList, (data))
struct ProductGroupAnswer {
    ProductGroup data;
};
MERVANE_RECORD(ProductGroupAnswer, (data))
struct GroupRenamed {
    // Also filled by position, with the id from the path and the validated name. The code is left
    // out of this answer even when the update changed it.
    std::string id;
    std::string name;
};
MERVANE_RECORD(GroupRenamed, (id, name))
struct GroupRenamedAnswer {
    GroupRenamed data;
};
MERVANE_RECORD(GroupRenamedAnswer, (data))

}  // namespace mervane::handlers::products_api
