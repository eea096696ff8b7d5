// The line tables of receipts and payments, the triggers that give every
// voucher and allocation written without lines the same state as the backfill
// gives old ones, and that backfill.
#include <string>
#include <string_view>

#include "migrations/step_bodies.hpp"
#include "platform/db/session.hpp"

namespace mervane::migrations {
namespace {

enum class VoucherKind { receipt, payment };

// How the step reads a voucher row as its one mirror line, as it shipped
// (the voucher rules may change; what this step wrote into the triggers and
// the backfill does not). `row` is the SQL alias of the voucher row.
std::string no_expense_code(std::string_view row) {
    return "COALESCE(" + std::string(row) + ".expense_code_id, '') = ''";
}

// TRUE when the row's amount counts in the partner's debt: no expense code,
// or the fee is marked as a debt, or the description carries #TANGNO /
// #GIAMNO in any letter case.
std::string affects_debt_sql(std::string_view row) {
    const std::string r(row);
    return "(" + no_expense_code(row) + " OR COALESCE(" + r + ".fee_affects_debt, FALSE) OR COALESCE(" + r +
           ".description, '') ILIKE '%#TANGNO%' OR COALESCE(" + r + ".description, '') ILIKE '%#GIAMNO%')";
}

// 'debt', 'income' (receipts), 'expense' (payments) or 'other'.
std::string line_kind_sql(VoucherKind kind, std::string_view row, std::string_view party_column) {
    const std::string own = kind == VoucherKind::receipt ? "'income'" : "'expense'";
    const std::string r(row);
    return "CASE WHEN " + r + "." + std::string(party_column) +
           " IN ('customer', 'supplier') THEN "
           "CASE WHEN " +
           no_expense_code(row) + " OR " + affects_debt_sql(row) + " THEN 'debt' ELSE " + own +
           " END "
           "ELSE CASE WHEN " +
           no_expense_code(row) + " THEN 'other' ELSE " + own + " END END";
}

struct KindNames {
    VoucherKind kind;
    std::string voucher;        // receipts
    std::string party_column;   // receipt_type
    std::string lines;          // receipt_lines
    std::string order_column;   // sale_order_id
    std::string order_table;    // sale_orders
    std::string allocations;    // receipt_allocations
    std::string alloc_voucher;  // receipt_id
    std::string singular;       // receipt
};

const KindNames kVoucherKinds[] = {
    {VoucherKind::receipt, "receipts", "receipt_type", "receipt_lines", "sale_order_id", "sale_orders",
     "receipt_allocations", "receipt_id", "receipt"},
    {VoucherKind::payment, "payments", "payment_type", "payment_lines", "purchase_order_id", "purchase_orders",
     "payment_allocations", "payment_id", "payment"},
};

// The mirror line's columns and, for a voucher row aliased `row`, its values.
std::string mirror_columns(const KindNames& k) {
    return "id, voucher_id, line_no, line_kind, expense_code_id, entity_id, amount, " + k.order_column +
           ", affects_debt, mirror";
}
std::string mirror_values(const KindNames& k, const std::string& row) {
    return row + ".id || '-L1', " + row + ".id, 1, " + line_kind_sql(k.kind, row, k.party_column) + ", NULLIF(" + row +
           ".expense_code_id, ''), " + row + ".entity_id, " + row + ".amount, " + row + "." + k.order_column + ", " +
           affects_debt_sql(row) + ", TRUE";
}

// The first line an allocation of voucher `voucher_expr` draws on: the first
// that moves the debt, else the first.
std::string first_line_of(const KindNames& k, const std::string& voucher_expr) {
    return "(SELECT l.id FROM " + k.lines + " l WHERE l.voucher_id = " + voucher_expr +
           " ORDER BY l.affects_debt DESC, l.line_no ASC LIMIT 1)";
}

std::string schema_of(const KindNames& k) {
    const std::string& s = k.singular;
    std::string sql;
    sql += "CREATE TABLE IF NOT EXISTS " + k.lines +
           " (\n"
           "    id TEXT PRIMARY KEY,\n"
           "    voucher_id TEXT NOT NULL REFERENCES " +
           k.voucher +
           "(id) ON DELETE CASCADE,\n"
           "    line_no INTEGER NOT NULL,\n"
           "    line_kind TEXT NOT NULL,\n"
           "    expense_code_id TEXT REFERENCES expense_codes(id),\n"
           "    entity_id TEXT,\n"
           "    amount DOUBLE PRECISION NOT NULL,\n"
           "    " +
           k.order_column + " TEXT REFERENCES " + k.order_table +
           "(id) ON DELETE SET NULL,\n"
           "    allocate_to_orders TEXT,\n"
           "    note TEXT,\n"
           "    affects_debt BOOLEAN NOT NULL,\n"
           "    mirror BOOLEAN NOT NULL DEFAULT FALSE\n"
           ");\n";
    sql += "CREATE INDEX IF NOT EXISTS idx_" + s + "_lines_voucher ON " + k.lines + "(voucher_id, line_no);\n";
    sql += "ALTER TABLE " + k.allocations + " ADD COLUMN IF NOT EXISTS line_id TEXT;\n";
    sql += "CREATE INDEX IF NOT EXISTS idx_" + s + "_allocations_line ON " + k.allocations + "(line_id);\n";

    // A voucher saved without lines stands for one line of its own; while the
    // voucher is edited as a whole, that mirror line follows it.
    sql += "CREATE OR REPLACE FUNCTION mv_" + s +
           "_lines_mirror() RETURNS trigger AS $$\n"
           "BEGIN\n"
           "    IF TG_OP = 'INSERT' THEN\n"
           "        IF NOT EXISTS (SELECT 1 FROM " +
           k.lines +
           " WHERE voucher_id = NEW.id) THEN\n"
           "            INSERT INTO " +
           k.lines + " (" + mirror_columns(k) +
           ")\n"
           "            VALUES (" +
           mirror_values(k, "NEW") +
           ")\n"
           "            ON CONFLICT (id) DO NOTHING;\n"
           "        END IF;\n"
           "    ELSE\n"
           "        UPDATE " +
           k.lines +
           " SET\n"
           "            line_kind = " +
           line_kind_sql(k.kind, "NEW", k.party_column) +
           ",\n"
           "            expense_code_id = NULLIF(NEW.expense_code_id, ''),\n"
           "            entity_id = NEW.entity_id,\n"
           "            amount = NEW.amount,\n"
           "            " +
           k.order_column + " = NEW." + k.order_column +
           ",\n"
           "            affects_debt = " +
           affects_debt_sql("NEW") +
           "\n"
           "        WHERE voucher_id = NEW.id AND mirror;\n"
           "    END IF;\n"
           "    RETURN NULL;\n"
           "END\n"
           "$$ LANGUAGE plpgsql;\n";

    sql += "CREATE OR REPLACE FUNCTION mv_" + s +
           "_allocations_line() RETURNS trigger AS $$\n"
           "BEGIN\n"
           "    IF NEW.line_id IS NULL THEN\n"
           "        NEW.line_id := " +
           first_line_of(k, "NEW." + k.alloc_voucher) +
           ";\n"
           "    END IF;\n"
           "    RETURN NEW;\n"
           "END\n"
           "$$ LANGUAGE plpgsql;\n";

    // CREATE TRIGGER has no IF NOT EXISTS; recreating would also reorder
    // triggers, so they are made once.
    sql += "DO $$\n"
           "BEGIN\n"
           "    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'trg_" +
           s +
           "_lines_mirror') THEN\n"
           "        CREATE TRIGGER trg_" +
           s + "_lines_mirror AFTER INSERT OR UPDATE ON " + k.voucher + " FOR EACH ROW EXECUTE FUNCTION mv_" + s +
           "_lines_mirror();\n"
           "    END IF;\n"
           "    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'trg_" +
           s +
           "_allocations_line') THEN\n"
           "        CREATE TRIGGER trg_" +
           s + "_allocations_line BEFORE INSERT ON " + k.allocations + " FOR EACH ROW EXECUTE FUNCTION mv_" + s +
           "_allocations_line();\n"
           "    END IF;\n"
           "END\n"
           "$$;\n";
    return sql;
}

}  // namespace

std::string create_voucher_line_tables() {
    std::string sql;
    for (const auto& k : kVoucherKinds) sql += schema_of(k);
    return sql;
}

void backfill_voucher_lines(db::Conn& conn) {
    for (const auto& k : kVoucherKinds) {
        conn.exec("INSERT INTO " + k.lines + " (" + mirror_columns(k) + ") SELECT " + mirror_values(k, "h") + " FROM " +
                  k.voucher + " h WHERE NOT EXISTS (SELECT 1 FROM " + k.lines +
                  " l WHERE l.voucher_id = h.id) ON CONFLICT (id) DO NOTHING");
        // Allocations of a voucher without any line keep NULL and are left
        // untouched, so a second run rewrites no row.
        conn.exec("UPDATE " + k.allocations + " a SET line_id = " + first_line_of(k, "a." + k.alloc_voucher) +
                  " WHERE a.line_id IS NULL AND EXISTS (SELECT 1 FROM " + k.lines + " l WHERE l.voucher_id = a." +
                  k.alloc_voucher + ")");
    }
}

}  // namespace mervane::migrations
