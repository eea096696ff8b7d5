#pragma once
// Small writers of the documents that move a partner's debt, for tests that
// need a customer or supplier with a known history. Ids double as document
// numbers. Every writer expects add_document_masters to have run once on the
// database (one account, one warehouse).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervane::db {
class Session;
}

namespace mervane::test {

void add_document_masters(db::Session& s);

struct CustomerRow {
    std::string id{};
    double opening_balance = 0;
    double opening_remaining = 0;
    std::optional<std::int32_t> credit_days{};
};
void add_customer(db::Session& s, const CustomerRow& c);
void add_supplier(db::Session& s, const std::string& id, double opening_balance = 0);

struct OrderRow {
    std::string id{};
    std::string partner_id{};
    std::int64_t date = 0;
    double total = 0;
    double paid = 0;
    std::optional<double> remaining{};         // nullopt: total - paid, not below 0
    std::optional<std::int64_t> created_at{};  // nullopt: the date
};
void add_sale_order(db::Session& s, const OrderRow& o);
void add_purchase_order(db::Session& s, const OrderRow& o);

struct ReturnRow {
    std::string id{};
    std::optional<std::string> order_id{};
    std::string partner_id{};
    std::int64_t date = 0;
    double total = 0;
    bool ky_tra = false;
};
void add_sale_return(db::Session& s, const ReturnRow& r);
void add_purchase_return(db::Session& s, const ReturnRow& r);

// A deposit of the order's customer (made on the fly) applied to the order.
void add_deposit_app(db::Session& s, const std::string& sale_order_id, double amount);

struct VoucherLine {
    double amount = 0;
    bool affects_debt = true;
    std::optional<std::string> order_id{};  // sale order of a receipt line, purchase order of a payment line
};
struct VoucherRow {
    std::string id{};
    std::string type{};  // receipt_type / payment_type: "customer", "supplier", ...
    std::string entity_id{};
    std::int64_t date = 0;
    std::vector<VoucherLine> lines{};  // the header amount is their sum
    std::optional<std::string> description{};
    std::optional<std::string> refund_deposit_id{};
    bool opening_balance = false;
    bool fee_affects_debt = false;
    std::optional<std::int64_t> created_at{};  // nullopt: the date
};
// The mirror line the trigger writes is replaced by the given lines
// (ids "<voucher>-L1", "-L2", ... in order).
void add_receipt(db::Session& s, const VoucherRow& v);
void add_payment(db::Session& s, const VoucherRow& v);

void add_netting(db::Session& s, const std::string& id, const std::optional<std::string>& customer_id,
                 const std::optional<std::string>& supplier_id, std::int64_t date, double amount);

void add_allocation(db::Session& s, const std::string& id, const std::string& receipt_id,
                    const std::string& sale_order_id, double amount, const std::optional<std::string>& line_id,
                    bool auto_credit = false);

}  // namespace mervane::test
