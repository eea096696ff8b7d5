/*
 * Runs the transfer planner in memory, with no database: a hand-built catalogue and a request go
 * in, and either resolved lines or a refusal with status 400 comes out. The first test pins which
 * refusal wins when a request breaks a rule, or several at once. The second carries one valid
 * request through planning, the header fallback, the needs per lot key and the shortfall message,
 * each working on the planned lines or on what was derived from them.
 */
#include "stock/transfers/transfer_plan.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::stock_transfers_api {
namespace {

// "p" counted in pieces (which must round) with a box of 12, "q" in kg.
TransferCatalogue transfer_catalogue() {
    // What is left out matters as much: product "x" and warehouse "k9" are absent, so naming them
    // is refused, and "gói" has no factor for "q".
    TransferCatalogue cat;
    cat.base_unit = {{"p", "cái"}, {"q", "kg"}};
    cat.factor[{"p", "hộp"}] = 12;
    cat.factor[{"q", "lạng"}] = 0.1;
    cat.must_round = {"cái"};
    cat.warehouses = {"k1", "k2"};
    return cat;
}

// By default a line names no unit and no warehouses, so it depends on the header for both ends of
// the move.
CreateTransferItemRequest transfer_item(std::string product, double qty, std::string unit = "",
                                        std::optional<std::string> from = std::nullopt,
                                        std::optional<std::string> to = std::nullopt) {
    CreateTransferItemRequest item;
    item.product_id = std::move(product);
    item.quantity = qty;
    item.unit = std::move(unit);
    item.from_warehouse_id = std::move(from);
    item.to_warehouse_id = std::move(to);
    return item;
}

TEST(TransferPlan, LineRefusalsInTheirOrder) {
    const std::optional<std::string> k1 = "k1", k2 = "k2", none;
    struct Case {
        const char* name;
        std::optional<std::string> from, to;
        std::vector<CreateTransferItemRequest> items;
        const char* refusal;
    };
    // A case that breaks two rules fixes their order: with source "k9" and a second line of -1,
    // the quantity refusal wins, because the existence of warehouses is judged after the lines.
    const Case cases[] = {
        {"no lines", k1, k2, {}, "Phiếu điều chuyển phải có ít nhất 1 dòng"},
        {"a quantity of 0", k1, k2, {transfer_item("p", 0)}, "Số lượng điều chuyển phải lớn hơn 0"},
        {"no source anywhere",
         none,
         k2,
         {transfer_item("p", 1, "", std::string(" "))},
         "Thiếu kho xuất cho một dòng điều chuyển"},
        {"no target anywhere", k1, none, {transfer_item("p", 1)}, "Thiếu kho đích cho một dòng điều chuyển"},
        {"the line's own target is the header's source",
         k1,
         k2,
         {transfer_item("p", 1, "", none, k1)},
         "Kho nguồn và kho đích phải khác nhau"},
        {"an unknown product", k1, k2, {transfer_item("x", 1)}, "Hàng hoá trên phiếu điều chuyển không tồn tại"},
        {"a split piece",
         k1,
         k2,
         {transfer_item("p", 0.5)},
         "Số lượng quy về đơn vị cơ sở 'cái' bị lẻ (0,5) — đơn vị này bắt buộc làm tròn"},
        {"an unknown warehouse waits for every line",
         std::string("k9"),
         k2,
         {transfer_item("p", 1), transfer_item("q", -1)},
         "Số lượng điều chuyển phải lớn hơn 0"},
        {"an unknown warehouse",
         std::string("k9"),
         k2,
         {transfer_item("p", 1)},
         "Kho trên phiếu điều chuyển không tồn tại"},
    };
    for (const auto& c : cases) {
        CreateStockTransferRequest req;
        req.from_warehouse_id = c.from;
        req.to_warehouse_id = c.to;
        req.items = c.items;
        try {
            plan_transfer_lines(req, transfer_catalogue());
            // Reached only when planning did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.name << ": planned";
        } catch (const core::AppError& e) {
            EXPECT_EQ(e.status(), 400) << c.name;
            EXPECT_EQ(e.message(), c.refusal) << c.name;
        }
    }
}

TEST(TransferPlan, LinesResolveTheirWarehousesLotsAndBaseQuantities) {
    CreateStockTransferRequest req;
    req.from_warehouse_id = "k1";
    req.to_warehouse_id = "k2";
    // Base quantities are quantity times factor: 2 boxes of 12 give 24, 5 "lạng" at 0.1 give 0.5,
    // and "gói", having no factor, counts as 1. The second line reverses the header's direction.
    req.items = {transfer_item("p", 2, "hộp"), transfer_item("q", 5, "lạng", std::string("k2"), std::string("k1")),
                 transfer_item("q", 1, "gói")};
    req.items[2].lot_serial = "  L1 ";
    const auto lines = plan_transfer_lines(req, transfer_catalogue());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_DOUBLE_EQ(lines[0].base_qty, 24);
    EXPECT_EQ(lines[1].from_warehouse_id, "k2");
    EXPECT_EQ(lines[1].to_warehouse_id, "k1");
    EXPECT_DOUBLE_EQ(lines[1].base_qty, 0.5);
    EXPECT_DOUBLE_EQ(lines[2].base_qty, 1);
    EXPECT_EQ(lines[2].lot_serial, std::optional<std::string>("L1"));
    // With no header warehouse the fallback gives the first line's ends, k1 and k2, not the
    // reversed ones of the second line.
    EXPECT_EQ(header_warehouse_fallback(std::nullopt, lines, true), "k1");
    EXPECT_EQ(header_warehouse_fallback(std::nullopt, lines, false), "k2");

    const auto needs = transfer_source_needs(lines);
    ASSERT_EQ(needs.size(), 3u);
    // Keys in byte order: (p,k1,""), (q,k1,"L1"), (q,k2,"").
    EXPECT_FALSE(first_transfer_shortfall(needs, {24, 1, 0.5}));
    // Balances match needs by position. The second key has 0.5 of 1 and the third 0 of 0.5, so
    // both are short and the earlier one is reported.
    const auto shortfall = first_transfer_shortfall(needs, {24, 0.5, 0});
    ASSERT_TRUE(shortfall);
    EXPECT_EQ(shortfall->key, (checks::LotKey{"q", "k1", "L1"}));
    EXPECT_EQ(transfer_shortfall_message(*shortfall, {"SP2", "Đường", "kg"}, "Kho chính"),
              "Kho Kho chính không đủ tồn cho hàng SP2 – Đường lô L1 (còn 0,5 kg, cần 1 kg). Bật 'Cho phép tồn kho "
              "âm' trong Cài đặt nếu muốn.");
}

}  // namespace
}  // namespace mervane::handlers::stock_transfers_api
