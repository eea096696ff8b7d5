/*
 * Pins which refusal wins when several lines are at fault, and how blank warehouses and lots are
 * resolved. The catalogue is built by hand, so the rules run without a database. The first test
 * runs a table of line sets through the catalogue check, and the second calls the placing function
 * directly with and without a header warehouse.
 */
#include "stock/disposals/stock_doc_plan.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"

namespace mervane::handlers::stock_disposals_api {
namespace {

TEST(StockDocPlan, CatalogueRefusalsInTheirOrder) {
    StockDocCatalogue cat;
    // The last two flags are track_lot and must_round: p takes whole base quantities only, t needs
    // a lot.
    cat.products["p"] = {"SP1", "Bánh", "cái", false, true};
    cat.products["t"] = {"SP2", "Thuốc", "hộp", true, false};
    cat.factors[{"p", "lốc"}] = 2.5;
    struct Case {
        const char* name;
        std::vector<StockDocLine> lines;
        std::vector<std::optional<std::string>> lots;
        const char* refusal;  // nullptr: passes
    };
    // Two of p's unit make 2 x 2.5 = 5 and pass, one makes 2.5 and is refused; t may be 0.5
    // because its base unit need not round.
    const Case cases[] = {
        {"whole base quantities pass",
         {{"p", 2, std::string("lốc")}, {"t", 0.5, std::nullopt}},
         {std::nullopt, std::string("L")},
         nullptr},
        {"an unknown product", {{"x", 1, std::nullopt}}, {std::nullopt}, "không tồn tại"},
        {"a tracked product without a lot",
         {{"t", 1, std::nullopt}},
         {std::nullopt},
         "Hàng SP2 – Thuốc theo dõi theo lô/serial — bắt buộc chọn Lô/Serial khi xuất huỷ"},
        {"a split base unit",
         {{"p", 1, std::string("lốc")}},
         {std::nullopt},
         "Số lượng quy về đơn vị cơ sở 'cái' bị lẻ (2,5) — đơn vị này bắt buộc làm tròn"},
        {"every line's product is checked before any rounding",
         {{"p", 1, std::string("lốc")}, {"x", 1, std::nullopt}},
         {std::nullopt, std::nullopt},
         "không tồn tại"},
        {"a missing lot wins over a split quantity on an earlier line",
         {{"p", 1, std::string("lốc")}, {"t", 1, std::nullopt}},
         {std::nullopt, std::nullopt},
         "Hàng SP2 – Thuốc theo dõi theo lô/serial — bắt buộc chọn Lô/Serial khi xuất huỷ"},
    };
    for (const auto& c : cases) {
        try {
            check_stock_doc_catalogue(cat, c.lines, c.lots, "không tồn tại", "xuất huỷ");
            // Reached only when nothing was thrown, so a case that expects a refusal fails here.
            EXPECT_EQ(c.refusal, nullptr) << c.name;
        } catch (const core::AppError& e) {
            // Fatal, so a null refusal never reaches the message comparison below; it also ends
            // the test before the later cases.
            ASSERT_NE(c.refusal, nullptr) << c.name << ": " << e.message();
            EXPECT_EQ(e.status(), 400) << c.name;
            EXPECT_EQ(e.message(), c.refusal) << c.name;
        }
    }
}

TEST(StockDocPlan, LinePlacesFallBackToTheHeader) {
    // The single space must count as no warehouse, and the padded lot must come back trimmed.
    const std::optional<std::string> own = "k2", blank = " ", none, lot = " L1 ";
    const auto places = stock_doc_places("Thiếu kho", std::string("k1"), {{&own, &lot}, {&blank, &none}});
    EXPECT_EQ(places.warehouses, (std::vector<std::string>{"k2", "k1"}));
    EXPECT_EQ(places.lots, (std::vector<std::optional<std::string>>{std::string("L1"), std::nullopt}));
    EXPECT_EQ(places.doc_warehouse, "k1");
    // With no header, the document takes the first line's warehouse.
    EXPECT_EQ(stock_doc_places("Thiếu kho", std::nullopt, {{&own, &none}}).doc_warehouse, "k2");
    try {
        // The first line's warehouse does not serve the second: a blank line falls back to the
        // header alone.
        stock_doc_places("Thiếu kho", std::nullopt, {{&own, &none}, {&blank, &none}});
        ADD_FAILURE() << "placed";
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.message(), "Thiếu kho");
    }
}

}  // namespace
}  // namespace mervane::handlers::stock_disposals_api
