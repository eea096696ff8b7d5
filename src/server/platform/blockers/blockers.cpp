#include "platform/blockers/blockers.hpp"

#include "platform/core/failure.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/db/session.hpp"

namespace mervane::blockers {

namespace {

constexpr std::int64_t kPerTable = 3;

constexpr db::NamedStatement kReceiptsOfSaleOrder{
    "blockers.receipts_of_sale_order",
    "SELECT r.id, r.receipt_no FROM receipts r WHERE r.sale_order_id = $1 OR EXISTS (SELECT 1 FROM "
    "receipt_allocations a WHERE a.receipt_id = r.id AND a.sale_order_id = $1) ORDER BY "
    "r.receipt_date, r.id"};
constexpr db::NamedStatement kSaleReturnsOfOrder{
    "blockers.sale_returns_of_order",
    "SELECT id, return_no FROM sale_returns WHERE sale_order_id = $1 ORDER BY return_date, id"};
constexpr db::NamedStatement kPurchaseReturnsOfOrder{
    "blockers.purchase_returns_of_order",
    "SELECT id, return_no FROM purchase_returns WHERE purchase_order_id = $1 ORDER BY return_date, id"};
constexpr db::NamedStatement kPaymentsOfPurchaseOrder{
    "blockers.payments_of_purchase_order",
    "SELECT p.id, p.payment_no FROM payments p WHERE p.purchase_order_id = $1 OR EXISTS (SELECT 1 "
    "FROM payment_allocations a WHERE a.payment_id = p.id AND a.purchase_order_id = $1) ORDER BY "
    "p.payment_date, p.id"};
constexpr db::NamedStatement kSaleNettingsOfOrder{
    "blockers.sale_nettings_of_order",
    "SELECT n.id, n.netting_no FROM debt_nettings n WHERE EXISTS (SELECT 1 FROM "
    "netting_allocations a WHERE a.netting_id = n.id AND a.ref_type = 'sale' AND a.order_id = "
    "$1) ORDER BY n.netting_date, n.id"};
constexpr db::NamedStatement kPurchaseNettingsOfOrder{
    "blockers.purchase_nettings_of_order",
    "SELECT n.id, n.netting_no FROM debt_nettings n WHERE EXISTS (SELECT 1 FROM "
    "netting_allocations a WHERE a.netting_id = n.id AND a.ref_type = 'purchase' AND "
    "a.order_id = $1) ORDER BY n.netting_date, n.id"};
constexpr db::NamedStatement kQuotationsOfProduct{
    "blockers.quotations_of_product", "SELECT DISTINCT q.id, q.quote_no FROM quotations q JOIN quotation_items qi ON "
                                      "qi.quotation_id = q.id WHERE qi.product_id = $1"};

std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name)
        if (c != '"') out += c;
    out += '"';
    return out;
}

}  // namespace

BlockingDocs find_referencing_documents(db::Session& db, const std::vector<Reference>& references,
                                        std::string_view id) {
    BlockingDocs out;
    for (const auto& ref : references) {
        const auto* t = doc_tables::by_table(ref.table);
        if (t == nullptr || ref.columns.empty()) continue;
        std::string condition;
        for (auto column : ref.columns) {
            if (!condition.empty()) condition += " OR ";
            condition += quoted(column) + " = $1";
        }
        const std::string table = quoted(t->table);
        auto count = db.query_one(db::NamedStatement::shaped("blockers.count_referencing",
                                                             "SELECT COUNT(*) FROM " + table + " WHERE " + condition),
                                  id)
                         .get<std::int64_t>(0);
        if (count == 0) continue;
        if (__builtin_add_overflow(out.total, count, &out.total))
            throw core::Failure("find_referencing_documents: document count out of range");
        if (out.refs.size() >= kMaxRefs) continue;
        auto limit = std::min<std::int64_t>(kPerTable, static_cast<std::int64_t>(kMaxRefs - out.refs.size()));
        auto rows = db.query(
            db::NamedStatement::shaped(
                "blockers.newest_referencing",
                fmt::format("SELECT id, COALESCE({}::TEXT, '') FROM {} WHERE {} ORDER BY {} DESC, id DESC LIMIT {}",
                            t->number_column, table, condition, t->date_column, limit)),
            id);
        for (const auto& r : rows)
            out.refs.push_back(core::new_doc_ref(t->doc_type, r.get<std::string>(0), r.get<std::string>(1)));
    }
    return out;
}

BlockingDocs find_blocking_docs(db::Session& db, std::string_view doc_type, const db::NamedStatement& statement,
                                std::string_view id) {
    BlockingDocs out;
    auto rows = db.query(statement, id);
    out.total = static_cast<std::int64_t>(rows.size());
    for (const auto& r : rows) {
        if (out.refs.size() >= kMaxRefs) break;
        out.refs.push_back(core::new_doc_ref(doc_type, r.get<std::string>(0), r.get<std::string>(1)));
    }
    return out;
}

BlockingDocs receipts_of_sale_order(db::Session& db, std::string_view sale_order_id) {
    return find_blocking_docs(db, "receipt", kReceiptsOfSaleOrder, sale_order_id);
}

BlockingDocs sale_returns_of_order(db::Session& db, std::string_view sale_order_id) {
    return find_blocking_docs(db, "sale_return", kSaleReturnsOfOrder, sale_order_id);
}

BlockingDocs purchase_returns_of_order(db::Session& db, std::string_view purchase_order_id) {
    return find_blocking_docs(db, "purchase_return", kPurchaseReturnsOfOrder, purchase_order_id);
}

BlockingDocs payments_of_purchase_order(db::Session& db, std::string_view purchase_order_id) {
    return find_blocking_docs(db, "payment", kPaymentsOfPurchaseOrder, purchase_order_id);
}

BlockingDocs nettings_of_order(db::Session& db, std::string_view kind, std::string_view order_id) {
    if (kind == "sale") return find_blocking_docs(db, "debt_netting", kSaleNettingsOfOrder, order_id);
    if (kind == "purchase") return find_blocking_docs(db, "debt_netting", kPurchaseNettingsOfOrder, order_id);
    return {};
}

BlockingDocs quotations_of_product(db::Session& db, std::string_view product_id) {
    return find_blocking_docs(db, "quotation", kQuotationsOfProduct, product_id);
}

const doc_tables::DocTable* doc_type_label(std::string_view ref_type) noexcept {
    const auto* t = doc_tables::by_doc_type(ref_type);
    return (t != nullptr && !t->stock_label.empty()) ? t : nullptr;
}

const doc_tables::DocTable* doc_type_columns(std::string_view table) noexcept { return doc_tables::by_table(table); }

std::optional<std::string> doc_number(db::Session& db, const doc_tables::DocTable& table,
                                      std::string_view id) noexcept {
    try {
        auto row = db.query_opt(
            db::NamedStatement::shaped("blockers.doc_number", fmt::format("SELECT {}::TEXT FROM {} WHERE id = $1",
                                                                          table.number_column, table.table)),
            id);
        if (!row) return std::nullopt;
        return row->get<std::optional<std::string>>(0);
    } catch (...) {
        return std::nullopt;
    }
}

std::string join_doc_numbers(const std::vector<core::DocRef>& refs, std::int64_t total) {
    std::string out;
    for (const auto& r : refs) {
        if (!out.empty()) out += ", ";
        out += "[" + r.no + "]";
    }
    const auto listed = static_cast<std::int64_t>(refs.size());
    if (total > listed) out += fmt::format(" và {} chứng từ khác", total - listed);
    return out;
}

core::AppError netting_blocker_message(std::string_view subject, std::string_view voucher_word,
                                       const BlockingDocs& payments, const BlockingDocs& nettings) {
    const bool paid = payments.total > 0;
    const bool netted = nettings.total > 0;
    std::string paid_part, netted_part;
    if (paid) paid_part = fmt::format("{} {}", voucher_word, join_doc_numbers(payments.refs, payments.total));
    if (netted) netted_part = "phiếu đối trừ công nợ " + join_doc_numbers(nettings.refs, nettings.total);
    std::string message;
    if (paid && !netted)
        message = fmt::format("Không thể xoá {} đã có thanh toán — {} đã có {}. Hãy xoá {} trước.", subject, subject,
                              paid_part, voucher_word);
    else if (paid && netted)
        message = fmt::format(
            "Không thể xoá {} đã có thanh toán và cấn trừ công nợ — {} đã có {} và {}. Hãy xoá các phiếu này trước.",
            subject, subject, paid_part, netted_part);
    else if (netted)
        message = fmt::format(
            "Không thể xoá {} đã được cấn trừ công nợ — {} đã được trừ bởi {}. Hãy xoá (hoặc sửa) phiếu đối trừ ở màn "
            "Đối trừ công nợ trước.",
            subject, subject, netted_part);
    else
        message =
            fmt::format("Không thể xoá {} đã có thanh toán. Hãy xoá {} hoặc phiếu đối trừ công nợ gắn với {} trước.",
                        subject, voucher_word, subject);
    std::vector<core::DocRef> refs = payments.refs;
    refs.insert(refs.end(), nettings.refs.begin(), nettings.refs.end());
    if (refs.size() > kMaxRefs) refs.resize(kMaxRefs);
    return core::AppError::blocked(std::move(message), std::move(refs));
}

}  // namespace mervane::blockers
