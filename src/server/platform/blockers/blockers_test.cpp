#include "platform/blockers/blockers.hpp"

#include <gtest/gtest.h>

#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::blockers {
namespace {

using core::DocRef;

std::vector<std::string> numbers(const std::vector<DocRef>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.doc_type + ":" + r.no);
    return out;
}

BlockingDocs docs_of(const char* doc_type, int count, const char* prefix, std::int64_t total) {
    BlockingDocs b;
    for (int i = 1; i <= count; ++i)
        b.refs.push_back(core::new_doc_ref(doc_type, "id" + std::to_string(i), prefix + std::to_string(i)));
    b.total = total;
    return b;
}

class Blockers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("blockers");
        auto c = pool_->acquire();
        c.exec_script(
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'A', 0, 0), ('c2', "
            "'KH2', 'B', 0, 0);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho', 0, 0);"
            "INSERT INTO accounts (id, code, name, created_at, updated_at) VALUES ('a1', 'TK1', 'Quỹ', 0, 0);"
            "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Gạo', 0, 0);"
            // Five orders of c1: o3 and o4 share a date (id breaks the tie, descending).
            "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
            "VALUES"
            " ('o1', 'BH-1', 10, 'c1', 'w1', 0, 0), ('o2', 'BH-2', 20, 'c1', 'w1', 0, 0), ('o3', 'BH-3', 30, 'c1', "
            "'w1', 0, 0),"
            " ('o4', 'BH-4', 30, 'c1', 'w1', 0, 0), ('o5', 'BH-5', 5, 'c1', 'w1', 0, 0), ('o9', 'BH-9', 5, 'c2', 'w1', "
            "0, 0);"
            // Four receipts of c1; r1 pays o1 directly and through an allocation, r2 only through one.
            "INSERT INTO receipts (id, receipt_no, receipt_date, entity_id, account_id, amount, sale_order_id, "
            "created_at) VALUES"
            " ('r1', 'PT-1', 40, 'c1', 'a1', 1, 'o1', 0), ('r2', 'PT-2', 30, 'c1', 'a1', 1, NULL, 0),"
            " ('r3', 'PT-3', 50, 'c1', 'a1', 1, NULL, 0), ('r4', 'PT-4', 60, 'c1', 'a1', 1, NULL, 0);"
            "INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES"
            " ('ra1', 'r1', 'o1', 1), ('ra2', 'r2', 'o1', 1);"
            "INSERT INTO quotations (id, quote_no, quote_date, customer_id, created_at, updated_at) VALUES"
            " ('q1', 'BG-1', 0, 'c1', 0, 0);"
            "INSERT INTO quotation_items (id, quotation_id, product_id, unit, quantity, unit_price, line_total) VALUES"
            " ('qi1', 'q1', 'p1', 'kg', 1, 1, 1), ('qi2', 'q1', 'p1', 'bao', 1, 1, 1);");
        for (int i = 1; i <= 12; ++i)
            c.exec(
                "INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount,"
                " netted_amount, created_at) VALUES ($1, $2, $3, 'c1', 0, 0, 0, 0)",
                "n" + std::to_string(i), "DTR-" + std::to_string(i), 100 - i);
        c.exec("INSERT INTO netting_allocations (id, netting_id, ref_type, order_id, amount)"
               " SELECT 'na' || id, id, 'sale', 'o2', 1 FROM debt_nettings");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(Blockers, ReferencingDocumentsNewestThreePerTableAndEveryRowCounted) {
    auto c = pool_->acquire();
    auto found = find_referencing_documents(c,
                                            {{"sale_orders", {"customer_id"}},
                                             {"not_a_document_table", {"customer_id"}},
                                             {"quotations", {}},
                                             {"receipts", {"entity_\"id"}}},  // a quote in a column name is dropped
                                            "c1");
    EXPECT_EQ(numbers(found.refs), (std::vector<std::string>{"sale:BH-4", "sale:BH-3", "sale:BH-2", "receipt:PT-4",
                                                             "receipt:PT-3", "receipt:PT-1"}));
    EXPECT_EQ(found.total, 9);

    // Past ten, later tables still count but add no refs.
    auto many = find_referencing_documents(c,
                                           {{"sale_orders", {"customer_id"}},
                                            {"receipts", {"entity_id"}},
                                            {"debt_nettings", {"entity_id"}},
                                            {"debt_nettings", {"customer_id", "entity_id"}},
                                            {"quotations", {"customer_id"}}},
                                           "c1");
    EXPECT_EQ(many.refs.size(), 10u);
    EXPECT_EQ(many.refs.back().no, "DTR-1");
    EXPECT_EQ(many.total, 5 + 4 + 12 + 12 + 1);
}

TEST_F(Blockers, ReadyLookupsFindEachDocumentOnceInDateOrder) {
    auto c = pool_->acquire();
    auto receipts = receipts_of_sale_order(c, "o1");
    EXPECT_EQ(numbers(receipts.refs), (std::vector<std::string>{"receipt:PT-2", "receipt:PT-1"}));
    EXPECT_EQ(receipts.total, 2);

    auto nettings = nettings_of_order(c, "sale", "o2");
    EXPECT_EQ(nettings.refs.size(), 10u);
    EXPECT_EQ(nettings.refs.front().no, "DTR-12");  // earliest netting date first
    EXPECT_EQ(nettings.total, 12);
    EXPECT_EQ(join_doc_numbers(nettings.refs, nettings.total),
              "[DTR-12], [DTR-11], [DTR-10], [DTR-9], [DTR-8], [DTR-7], [DTR-6], [DTR-5], [DTR-4], [DTR-3] và 2 chứng "
              "từ khác");

    EXPECT_EQ(nettings_of_order(c, "purchase", "o2").total, 0);
    auto other_kind = nettings_of_order(c, "quotation", "o2");
    EXPECT_TRUE(other_kind.refs.empty());
    EXPECT_EQ(other_kind.total, 0);

    auto quotes = quotations_of_product(c, "p1");
    EXPECT_EQ(numbers(quotes.refs), (std::vector<std::string>{"quotation:BG-1"}));
    EXPECT_EQ(sale_returns_of_order(c, "o1").total, 0);
}

TEST_F(Blockers, DocumentNumberOrNothing) {
    auto c = pool_->acquire();
    EXPECT_EQ(doc_number(c, doc_tables::kSaleOrders, "o3"), "BH-3");
    EXPECT_EQ(doc_number(c, doc_tables::kSaleOrders, "deleted"), std::nullopt);
}

TEST(DocTypeLabel, OnlyTheSevenStockDocuments) {
    struct Case {
        const char* ref_type;
        const char* table;  // nullptr: not listed
        const char* label;
    };
    const Case cases[] = {
        {"sale", "sale_orders", "đơn bán"},
        {"purchase", "purchase_orders", "đơn mua"},
        {"sale_return", "sale_returns", "phiếu khách trả hàng"},
        {"purchase_return", "purchase_returns", "phiếu trả hàng NCC"},
        {"transfer", "stock_transfers", "phiếu chuyển kho"},
        {"disposal", "stock_disposals", "phiếu xuất huỷ"},
        {"adjustment", "stock_adjustments", "phiếu kiểm kê"},
        {"opening", nullptr, nullptr},
        {"sale_reverse", nullptr, nullptr},
        {"receipt", nullptr, nullptr},
        {"Sale", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref_type);
        const auto* t = doc_type_label(c.ref_type);
        if (c.table == nullptr) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->doc_type, c.ref_type);
        EXPECT_EQ(t->table, c.table);
        EXPECT_EQ(t->stock_label, c.label);
    }
}

TEST(JoinDocNumbers, BracketsAndCountsTheRest) {
    EXPECT_EQ(join_doc_numbers(docs_of("sale", 1, "BH-", 1).refs, 1), "[BH-1]");
    EXPECT_EQ(join_doc_numbers({}, 3), " và 3 chứng từ khác");
    EXPECT_EQ(join_doc_numbers({}, 0), "");
}

TEST(NettingBlockerMessage, OneMessagePerCombination) {
    struct Case {
        BlockingDocs payments;
        BlockingDocs nettings;
        std::string message;
        std::vector<std::string> refs;
    };
    const Case cases[] = {
        {docs_of("receipt", 2, "PT-", 2),
         {},
         "Không thể xoá đơn bán đã có thanh toán — đơn bán đã có phiếu thu [PT-1], [PT-2]. Hãy xoá phiếu thu trước.",
         {"receipt:PT-1", "receipt:PT-2"}},
        {docs_of("receipt", 8, "PT-", 8),
         docs_of("debt_netting", 5, "DTR-", 5),
         "Không thể xoá đơn bán đã có thanh toán và cấn trừ công nợ — đơn bán đã có phiếu thu [PT-1], [PT-2], [PT-3], "
         "[PT-4], [PT-5], [PT-6], [PT-7], [PT-8] và phiếu đối trừ công nợ [DTR-1], [DTR-2], [DTR-3], [DTR-4], [DTR-5]. "
         "Hãy xoá các phiếu này trước.",
         {"receipt:PT-1", "receipt:PT-2", "receipt:PT-3", "receipt:PT-4", "receipt:PT-5", "receipt:PT-6",
          "receipt:PT-7", "receipt:PT-8", "debt_netting:DTR-1", "debt_netting:DTR-2"}},
        {{},
         docs_of("debt_netting", 1, "DTR-", 4),
         "Không thể xoá đơn bán đã được cấn trừ công nợ — đơn bán đã được trừ bởi phiếu đối trừ công nợ [DTR-1] và 3 "
         "chứng từ khác. Hãy xoá (hoặc sửa) phiếu đối trừ ở màn Đối trừ công nợ trước.",
         {"debt_netting:DTR-1"}},
        {{},
         {},
         "Không thể xoá đơn bán đã có thanh toán. Hãy xoá phiếu thu hoặc phiếu đối trừ công nợ gắn với đơn bán trước.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto e = netting_blocker_message("đơn bán", "phiếu thu", c.payments, c.nettings);
        EXPECT_EQ(e.kind(), core::AppError::Kind::Blocked);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(numbers(e.refs()), c.refs);
    }
}

}  // namespace
}  // namespace mervane::blockers
