#pragma once
// Whose sales records a caller works with. A caller who holds neither the
// finance right nor the all-sales right (can_view_all_sales) sees and writes
// only their own: a sale order or quotation whose employee_id is the caller,
// a customer whose sales_employee_id is the caller, and a receipt, customer
// return or deposit through its order, else its customer. A record with
// nobody in charge is nobody's own. This is the one place that says so: the
// lists filter on these conditions, every route that opens one such record by
// id asks them (404 with the route's own text: to the caller it does not
// exist), and every write that names such a record in its body (a receipt's
// order, a sale's customer, an attachment's record, a created record's
// employee) is refused with 403 and changes nothing. Each route's declaration
// says which of these it takes (sales_scope_routes.hpp).
//
// The pool-taking checks read the caller's rights and the record's owner on
// pooled connections of their own; the session-taking ones read the owner on
// the caller's session, which for a write is its transaction after its locks
// (lock, then read). Database failures throw db::Error.
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
class Session;
class DocListQuery;
}  // namespace mervane::db

namespace mervane::permissions {

// The records the scope applies to, with whose they are.
enum class SalesRecord {
    sale_order,   // sale_orders so: so.employee_id
    customer,     // customers c: c.sales_employee_id
    quotation,    // quotations q: q.employee_id
    deposit,      // deposits d: a customer's deposit by its customer; a supplier's is no one's sale
    sale_return,  // sale_returns sr: by its sale order
    receipt,      // receipts r: by its sale order, else its customer; other receipts are no one's sale
};

// The scope's condition on one record of the kind, over the alias its table
// takes (so, c, q, d, sr, r), "${0}" standing for the caller's id: the same
// text filters a list (db::DocListQuery::where) and checks one record.
std::string_view sales_scope_condition(SalesRecord record);

// The record kind an attachment's entity_type names, when it is one of the
// scope's kinds ("sale", "customer", "quotation", "deposit", "sale_return",
// "receipt").
std::optional<SalesRecord> sales_record_of_attachment(std::string_view entity_type);

class SalesScope {
public:
    // The caller's scope as the rights stand now (nothing is cached).
    static SalesScope of(db::Pool& pool, std::string_view user_id);

    // True when the caller works only with their own records.
    bool limited() const { return own_.has_value(); }
    // The caller's id when limited: the value a list binds to its owner
    // column. Empty when the caller sees every employee's records.
    const std::optional<std::string>& own_id() const { return own_; }
    // Whether a record whose owner column holds `owner` lies in the scope.
    bool covers(const std::optional<std::string>& owner) const;
    // The sale form may also sell to a customer nobody is in charge of.
    bool may_sell_to(const std::optional<std::string>& owner) const { return covers(owner) || !owner; }

    // Limits a list over the kind's table (under its alias) to the scope;
    // nothing for a caller with the wider right.
    void filter(db::DocListQuery& list, SalesRecord record) const;
    // Whether the record lies in the scope, read on `s`; no value when the
    // record does not exist. A caller with the wider right is answered true
    // for a record that exists.
    std::optional<bool> holds(db::Session& s, SalesRecord record, std::string_view id) const;
    // For a route that reads or writes the record its path names: NotFound
    // with the route's own text when it is missing or outside the scope.
    void require_sees(db::Session& s, SalesRecord record, std::string_view id, std::string_view not_found) const;
    // For a write that names the record in its body (a receipt's order, a
    // sale's customer, an attachment's record): Forbidden with the kind's
    // refusal when the record exists and lies outside the scope. A customer
    // nobody is in charge of may be named, as the sale form sells to one. A
    // missing record passes: the route's own check answers it.
    void require_link(db::Session& s, SalesRecord record, std::string_view id) const;
    // Whether require_link lets the record be named: false only for a
    // colleague's record that exists.
    bool may_name(db::Session& s, SalesRecord record, std::string_view id) const;
    // For a create or update that names an employee as the record's
    // salesperson: a limited caller may name only themselves (absent or blank
    // names nobody and passes).
    void require_named_employee(SalesRecord record, const std::optional<std::string>& named) const;

private:
    std::optional<std::string> own_;
};

// For a route that reads or writes one record by id. A caller limited to
// their own records gets NotFound with the route's own `not_found` text when
// the record is missing or someone else's: to the caller it does not exist.
// Callers with the wider right pass without a read.
void require_in_sales_scope(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                            std::string_view not_found);

// The owner an update asks for: `given` false keeps the stored one; `to`
// empty when the update leaves the record with nobody in charge.
struct OwnerChange {
    bool given = false;
    std::optional<std::string> to;
};

// For an update that may rename the record's owner. For a limited caller,
// in this order: a missing record is NotFound; someone else's record that
// the update would hand to the caller (a takeover) is Forbidden; any other
// record outside the scope is NotFound; an own record handed to another
// employee, or to nobody, is Forbidden. Every other update passes.
void require_sales_owner_write(db::Pool& pool, std::string_view user_id, SalesRecord record, std::string_view id,
                               const OwnerChange& change, std::string_view not_found);

// Forbidden with the text a write naming someone else's record of the kind
// is refused with.
std::string_view sales_link_refusal(SalesRecord record);

// For a create that may name the new record's owner. A limited caller may
// name only themselves: another employee is Forbidden. A create that names
// nobody (absent or blank) passes and is stored as it comes.
void require_sales_owner_create(db::Pool& pool, std::string_view user_id, SalesRecord record,
                                const std::optional<std::string>& named);

}  // namespace mervane::permissions
