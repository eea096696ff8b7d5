#pragma once
// The documents that block changing or deleting another document or a master
// record, and the texts that name them. Every lookup only reads, on the
// caller's transaction or connection (it sees the caller's own uncommitted
// writes), and answers the first few documents with the total found, so a
// refusal can name ten and say how many more exist.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app_error.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::blockers {

inline constexpr std::size_t kMaxRefs = 10;

struct BlockingDocs {
    std::vector<core::DocRef> refs;  // at most kMaxRefs
    std::int64_t total = 0;          // every blocking document, never below refs.size()
};

// A table that refers to a master record, and the columns that hold its id.
struct Reference {
    std::string_view table;
    std::vector<std::string_view> columns;
};

// For each reference in order: tables not in the document catalogue and
// references without columns are skipped; the rows whose columns (any of
// them) hold `id` are counted into total, and the newest (date, then id,
// descending) fill refs, at most 3 per table and 10 in all. Throws db::Error
// (core::Failure should the counts pass the 64-bit range).
BlockingDocs find_referencing_documents(db::Session& db, const std::vector<Reference>& references, std::string_view id);

// Runs `statement` (a constant of the caller selecting id and number, with the
// id as its only parameter $1): total = every row, refs = the first ten as
// DocRefs of `doc_type`, in the statement's order. Throws db::Error.
BlockingDocs find_blocking_docs(db::Session& db, std::string_view doc_type, const db::NamedStatement& statement,
                                std::string_view id);

// Receipts paid against a sale order, directly or through an allocation (each once).
BlockingDocs receipts_of_sale_order(db::Session& db, std::string_view sale_order_id);
BlockingDocs sale_returns_of_order(db::Session& db, std::string_view sale_order_id);
BlockingDocs purchase_returns_of_order(db::Session& db, std::string_view purchase_order_id);
BlockingDocs payments_of_purchase_order(db::Session& db, std::string_view purchase_order_id);
// kind "sale" or "purchase"; any other kind reads nothing and finds nothing.
BlockingDocs nettings_of_order(db::Session& db, std::string_view kind, std::string_view order_id);
BlockingDocs quotations_of_product(db::Session& db, std::string_view product_id);

// The document table of a stock movement's ref_type (also its doc type) with
// its name for messages: the seven documents that move stock; none for any
// other text ("opening", reversals, …).
const doc_tables::DocTable* doc_type_label(std::string_view ref_type) noexcept;

// The document table of a table name; none for a table not in the catalogue.
const doc_tables::DocTable* doc_type_columns(std::string_view table) noexcept;

// The number of one document as text; none when the row is gone, the number is
// NULL or the read fails (callers then show the id). Never throws.
std::optional<std::string> doc_number(db::Session& db, const doc_tables::DocTable& table, std::string_view id) noexcept;

// "[BH-…], [BH-…] và 2 chứng từ khác": each number bracketed, joined with ", ",
// the suffix when total exceeds the list.
std::string join_doc_numbers(const std::vector<core::DocRef>& refs, std::int64_t total);

// The Blocked refusal for deleting an order that has been paid or netted.
// subject "đơn bán"/"đơn mua", voucher word "phiếu thu"/"phiếu chi"; refs: the
// payments' then the nettings', cut to ten.
core::AppError netting_blocker_message(std::string_view subject, std::string_view voucher_word,
                                       const BlockingDocs& payments, const BlockingDocs& nettings);

}  // namespace mervane::blockers
