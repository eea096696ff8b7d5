// The lists and pickers a shop opens all day, on a generated shop
// (bench_data::scaled_shop: 1,000,000 movements unless given) with, once per
// shop, the rows the generator does not make: phones on the customers, 200
// suppliers with a purchase for every four sales, and a year of a busy
// shop's audit log (600 rows a day). Every route is called as the interface
// sends it (page 1 of 20 rows, the pickers' preload of 5000 and their search
// of 50), through the router with its layers, each beside a hand-written
// floor that returns the same rows with the least work (the page's rows in
// their order by the index of that order, the count by the cheapest scan, a
// search by the trigram index of the searched column), the two interleaved
// round by round. Goal: every figure under 300 ms at 10,000,000 movements.
//
//   bench_lists [rounds=5] [movements=1000000] [--data=DIR] [--only=TEXT] [--before] [--explain=SQL|debts]
//
// --data=DIR keeps the generated shop in DIR between runs (as bench_reports;
// the two may share one DIR). --only=TEXT measures only the figures whose
// name holds TEXT. --before also times, beside the routes, the statements
// the lists ran before their search indexes and set-based debts (the
// customer picker's debt per row, the sales search's accent-free scan, the
// audit log's users and count), for the before/after table. --explain
// prints the plan of one statement on the shop instead ("debts": the
// customers list's read of its first page's debts) and measures nothing.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "masters/partners/partner_routes.hpp"
#include "engines/debt/debt_sql.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

double lists_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double lists_seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return chr::duration<double>(Clock::now() - t0).count();
}

struct ListFigure {
    std::string name;
    double route = 0, floor = 0;
};

std::string lists_only;

ListFigure lists_interleaved(std::string name, int rounds, const std::function<void()>& route,
                             const std::function<void()>& floor) {
    if (!lists_only.empty() && name.find(lists_only) == std::string::npos) return {std::move(name)};
    route();
    floor();
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        a.push_back(lists_seconds(route));
        b.push_back(lists_seconds(floor));
    }
    ListFigure f{std::move(name), lists_median(a), lists_median(b)};
    double load[1] = {-1};
    getloadavg(load, 1);
    std::printf("measured: %s: route %.3f s, floor %.3f s (load average %.2f)\n", f.name.c_str(), f.route, f.floor,
                load[0]);
    std::fflush(stdout);
    return f;
}

// The bench's own rows, once per shop. Phones as shops type them
// ("0903 112 233"); suppliers gs1..gs200; one purchase per four sales, each
// with a line, one in ten with a note; 610,000 audit entries 52 s apart (a
// busy shop's year).
void lists_rows(db::Tx& tx, const bench_data::ShopSize& n) {
    tx.exec("UPDATE customers SET phone = '09' || lpad((i % 100)::text, 2, '0') || ' ' || lpad((i % 1000)::text, 3,"
            " '0') || ' ' || lpad((i / 7 % 1000)::text, 3, '0') FROM (SELECT id, substr(id, 3)::bigint AS i FROM"
            " customers WHERE id LIKE 'gc%') g WHERE customers.id = g.id");
    tx.exec("INSERT INTO suppliers (id, code, name, phone, created_at, updated_at) SELECT 'gs' || i, 'NCC' ||"
            " lpad(i::text, 4, '0'), 'Nhà cung cấp Đông Á ' || i, '028 38' || lpad(i::text, 2, '0') || ' ' ||"
            " lpad(i::text, 4, '0'), 1700000000, 1700000000 FROM generate_series(1, 200) i ON CONFLICT DO NOTHING");
    const std::int64_t purchases = n.sale_orders / 4;
    tx.exec(
        "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, total, paid, remaining,"
        " note, created_at, updated_at) SELECT 'gpo' || i, 'NH' || lpad(i::text, 7, '0'), 1700000000 + i * 2400,"
        " 'gs' || (1 + i % 200), 'gw1', 500000, 500000, 0, CASE WHEN i % 10 = 0 THEN 'Hàng về đợt ' || i END,"
        " 1700000000 + i * 2400, 1700000000 + i * 2400 FROM generate_series(1, $1::BIGINT) i ON CONFLICT DO NOTHING",
        purchases);
    tx.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
            " line_total) SELECT 'gpi' || i, 'gpo' || i, 'gp' || (1 + (i * 13) % $2::BIGINT), 'Cái', 10, 50000,"
            " 500000 FROM generate_series(1, $1::BIGINT) i ON CONFLICT DO NOTHING",
            purchases, n.products);
    const std::int64_t now = 1'800'000'000;
    tx.exec("INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type,"
            " entity_id, doc_no, summary, ip, status) SELECT 'gal' || i, $1::BIGINT - i * 52, 'gu' || (i % 12),"
            " 'nv' || (i % 12), 'Nhân viên ' || (i % 12), CASE WHEN i % 3 = 0 THEN 'update' ELSE 'create' END, 'POST',"
            " '/api/sales', 'Đơn bán', 'gso' || i, 'BH' || lpad(i::text, 7, '0'), 'Thêm Đơn bán BH' || lpad(i::text,"
            " 7, '0') || ' - Khách hàng ' || (i % 500), '127.0.0.1', 200 FROM generate_series(1, 610000) i"
            " ON CONFLICT DO NOTHING",
            now);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::string data_dir;
    bool before = false;
    std::string explain;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--data=", 0) == 0)
            data_dir = a.substr(7);
        else if (a.rfind("--only=", 0) == 0)
            lists_only = a.substr(7);
        else if (a.rfind("--explain=", 0) == 0)
            explain = a.substr(10);
        else if (a == "--before")
            before = true;
        else
            args.emplace_back(a);
    }
    const int rounds = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 5;
    const bench_data::ShopSize size =
        bench_data::scaled_shop(args.size() > 1 ? std::atoll(args[1].c_str()) : 1'000'000);

    bench::ScratchShop scratch({.name = "lists", .data_dir = data_dir});
    if (const auto t0 = Clock::now(); scratch.generate_once(size))
        std::printf("generated %lld movements, %lld customers, %lld sale orders in %.1f s\n",
                    static_cast<long long>(size.movements), static_cast<long long>(size.customers),
                    static_cast<long long>(size.sale_orders), chr::duration<double>(Clock::now() - t0).count());
    scratch.set_up([&](db::Tx& tx) { lists_rows(tx, size); }, "VACUUM ANALYZE");
    scratch.open_router({.user = {.id = "g-owner", .username = "g-owner", .role = "owner"}});
    if (explain == "debts") {
        // The customers list's debts of its first page, as the list reads them.
        const auto d = debt::customer_debt_set_sql({debt::DebtDateBound::none()}, "$1::text[]");
        std::string ids = "ARRAY(SELECT id FROM customers ORDER BY code LIMIT 20)";
        explain = "SELECT c.id, " + d.debts[0] + " FROM customers c" + d.joins + " WHERE c.id = ANY($1::text[])";
        for (std::size_t at; (at = explain.find("$1::text[]")) != std::string::npos;) explain.replace(at, 10, ids);
    }
    if (!explain.empty()) {
        // The plan of one statement, as the server runs it (--explain=SQL).
        for (auto r : scratch.pool().acquire().query("EXPLAIN (ANALYZE, BUFFERS) " + explain))
            std::printf("%s\n", r.get<std::string>(0).c_str());
        return 0;
    }
    auto call = [&](const std::string& target) { return scratch.expect_ok("GET", target).size(); };
    auto rows = [&](const std::string& sql) { return scratch.pool().acquire().query(sql).size(); };
    std::vector<ListFigure> figures;
    auto add = [&](const std::string& name, const std::string& target, const std::vector<std::string>& floor) {
        figures.push_back(lists_interleaved(
            name, rounds, [&] { call(target); },
            [&] {
                for (const auto& sql : floor) rows(sql);
            }));
    };

    // A sales page's floor: its rows by the date index with the names beside
    // them, and the count.
    const std::string sale_cols =
        "SELECT so.*, c.name, c.code, w.name, u.full_name FROM sale_orders so JOIN customers c ON c.id ="
        " so.customer_id LEFT JOIN warehouses w ON w.id = so.warehouse_id LEFT JOIN local_users u ON u.id ="
        " so.employee_id";
    const std::string sale_order = " ORDER BY so.order_date DESC, so.order_no DESC LIMIT 20";
    auto sales_floor = [&](const std::string& where) {
        return std::vector<std::string>{sale_cols + where + sale_order, "SELECT COUNT(*) FROM sale_orders so" + where};
    };
    add("sales: first page", "/api/sales?page=1&limit=20", sales_floor(""));
    add("sales: page 500", "/api/sales?page=500&limit=20",
        {sale_cols + " ORDER BY so.order_date DESC, so.order_no DESC LIMIT 20 OFFSET 9980",
         "SELECT COUNT(*) FROM sale_orders"});
    add("sales: search document number", "/api/sales?page=1&limit=20&search=BH0012345",
        sales_floor(" WHERE mervane_fold(so.order_no) ILIKE '%BH0012345%'"));
    add("sales: search customer name", "/api/sales?page=1&limit=20&search=kh%C3%A1ch%20h%C3%A0ng%20417",
        sales_floor(" WHERE so.customer_id IN (SELECT id FROM customers WHERE name ILIKE '%hàng 417%')"));
    add("sales: search product code", "/api/sales?page=1&limit=20&search=SP000123",
        sales_floor(" WHERE so.id IN (SELECT sale_order_id FROM sale_order_items WHERE product_id = 'gp123')"));
    add("sales: filter customer", "/api/sales?page=1&limit=20&customer_id=gc17",
        sales_floor(" WHERE so.customer_id = 'gc17'"));
    add("sales: filter dates", "/api/sales?page=1&limit=20&from_date=1700500000&to_date=1701100000",
        sales_floor(" WHERE so.order_date BETWEEN 1700500000 AND 1701100000"));

    const std::string purchase_cols =
        "SELECT po.*, s.name, s.code, w.name FROM purchase_orders po JOIN suppliers s ON s.id = po.supplier_id"
        " LEFT JOIN warehouses w ON w.id = po.warehouse_id";
    auto purchases_floor = [&](const std::string& where) {
        return std::vector<std::string>{purchase_cols + where +
                                            " ORDER BY po.order_date DESC, po.order_no DESC LIMIT 20",
                                        "SELECT COUNT(*) FROM purchase_orders po" + where};
    };
    add("purchases: first page", "/api/purchases?page=1&limit=20", purchases_floor(""));
    add("purchases: search supplier", "/api/purchases?page=1&limit=20&search=dong%20a%2017",
        purchases_floor(
            " WHERE po.supplier_id IN (SELECT id FROM suppliers WHERE mervane_fold(name) ILIKE '%dong a 17%')"));
    add("purchases: search note", "/api/purchases?page=1&limit=20&search=hang%20ve%20dot%201234",
        purchases_floor(" WHERE mervane_fold(po.note) ILIKE '%hang ve dot 1234%'"));

    const std::string receipt_cols = "SELECT r.*, a.name, c.name FROM receipts r LEFT JOIN accounts a ON a.id ="
                                     " r.account_id LEFT JOIN customers c ON c.id = r.entity_id";
    auto receipts_floor = [&](const std::string& where) {
        return std::vector<std::string>{receipt_cols + where +
                                            " ORDER BY r.receipt_date DESC, r.receipt_no DESC LIMIT 20",
                                        "SELECT COUNT(*) FROM receipts r" + where};
    };
    add("receipts: first page", "/api/receipts?page=1&limit=20", receipts_floor(""));
    add("receipts: search number", "/api/receipts?page=1&limit=20&search=gd2R1234",
        receipts_floor(" WHERE mervane_fold(r.receipt_no) ILIKE '%gd2R1234%'"));
    add("receipts: search customer", "/api/receipts?page=1&limit=20&search=kh%C3%A1ch%20h%C3%A0ng%20417",
        receipts_floor(" WHERE r.entity_id IN (SELECT id FROM customers WHERE name ILIKE '%hàng 417%')"));

    const std::string return_cols = "SELECT sr.*, o.order_no, c.name FROM sale_returns sr LEFT JOIN sale_orders o ON"
                                    " o.id = sr.sale_order_id LEFT JOIN customers c ON c.id = sr.customer_id";
    add("sale returns: first page", "/api/sale-returns?page=1&limit=20",
        {return_cols + " ORDER BY sr.return_date DESC, sr.return_no DESC LIMIT 20",
         "SELECT COUNT(*) FROM sale_returns"});
    add("sale returns: search customer", "/api/sale-returns?page=1&limit=20&search=kh%C3%A1ch%20h%C3%A0ng%20417",
        {return_cols + " WHERE sr.customer_id IN (SELECT id FROM customers WHERE name ILIKE '%hàng 417%')"
                       " ORDER BY sr.return_date DESC LIMIT 20",
         "SELECT COUNT(*) FROM sale_returns sr WHERE sr.customer_id IN (SELECT id FROM customers WHERE name ILIKE"
         " '%hàng 417%')"});

    // Partners: the picker's preload and search, the list's first page with
    // the debts of its rows.
    const std::string customer_cols =
        "SELECT c.*, cg.name, u.full_name, u.code FROM customers c LEFT JOIN customer_groups cg ON cg.id ="
        " c.customer_group_id LEFT JOIN local_users u ON u.id = c.sales_employee_id";
    add("customer picker: preload", "/api/customers?page=1&limit=5000&with_debt=false&is_active=true",
        {customer_cols + " WHERE c.is_active ORDER BY c.code LIMIT 5000", "SELECT COUNT(*) FROM customers"});
    add("customer picker: search phone digits", "/api/customers?page=1&limit=50&with_debt=false&search=0917017002",
        {customer_cols +
         " WHERE regexp_replace(c.phone, '[^0-9]', '', 'g') LIKE '%0917017002%' ORDER BY c.code LIMIT 50"});
    const auto page_debts = debt::customer_debt_set_sql({debt::DebtDateBound::none()});
    add("customers: first page with debts", "/api/customers?page=1&limit=20",
        {"SELECT c.id, " + page_debts.debts[0] + " FROM (" + customer_cols + " ORDER BY c.code LIMIT 20) c" +
             page_debts.joins,
         "SELECT COUNT(*) FROM customers"});
    add("supplier picker: preload (with debts)", "/api/suppliers?page=1&limit=5000",
        {"SELECT s.* FROM suppliers s ORDER BY s.code LIMIT 5000", "SELECT COUNT(*) FROM suppliers"});
    add("products: picker preload", "/api/products?page=1&limit=5000",
        {"SELECT p.* FROM products p WHERE p.is_active ORDER BY p.code LIMIT 5000", "SELECT COUNT(*) FROM products"});
    add("products: search name", "/api/products?page=1&limit=20&search=san%20pham%201234",
        {"SELECT p.* FROM products p WHERE unaccent(p.name) ILIKE '%pham thu so 1234%' ORDER BY p.code LIMIT 20"});

    // The audit log: its first page with the users and kinds it offers as
    // filters, and a search.
    const std::string audit_page = "SELECT * FROM audit_logs ORDER BY at DESC, id DESC LIMIT 50";
    add("audit log: first page", "/api/audit-logs?page=1&limit=50",
        {audit_page, "SELECT COUNT(*) FROM audit_logs", "SELECT id FROM local_users"});
    add("audit log: search", "/api/audit-logs?page=1&limit=50&search=BH0012345",
        {"SELECT * FROM audit_logs WHERE doc_no = 'BH0012345' ORDER BY at DESC LIMIT 50"});

    if (before) {
        // The statements the same pages ran before (timed on their own, the
        // route column empty).
        const std::string old_customers = partners::customer_select_sql();
        auto old = [&](const std::string& name, std::vector<std::string> sql) {
            figures.push_back(lists_interleaved(
                "before: " + name, rounds,
                [&] {
                    for (const auto& s : sql) rows(s);
                },
                [] {}));
        };
        old("customer picker: preload", {old_customers + " WHERE c.is_active = TRUE ORDER BY c.code LIMIT 5000",
                                         "SELECT COUNT(*) FROM customers c WHERE c.is_active = TRUE"});
        old("customers: first page with debts", {old_customers + " ORDER BY c.code LIMIT 20"});
        const std::string old_search =
            " FROM sale_orders so JOIN customers c ON so.customer_id = c.id WHERE (unaccent(so.order_no) ILIKE"
            " unaccent('%BH0012345%') OR unaccent(c.name) ILIKE unaccent('%BH0012345%') OR unaccent(c.code) ILIKE"
            " unaccent('%BH0012345%') OR unaccent(COALESCE(so.note, '')) ILIKE unaccent('%BH0012345%'))";
        old("sales: search document number",
            {"SELECT COUNT(*)" + old_search, "SELECT so.*" + old_search + " ORDER BY so.order_date DESC LIMIT 20"});
        old("sales: first page (empty search)", {"SELECT COUNT(*) FROM sale_orders so JOIN customers c ON "
                                                 "so.customer_id = c.id WHERE (unaccent(so.order_no)"
                                                 " ILIKE unaccent('%%') OR unaccent(c.name) ILIKE unaccent('%%'))",
                                                 sale_cols + sale_order});
        old("audit log: first page",
            {audit_page, "SELECT COUNT(*) FROM audit_logs",
             "SELECT DISTINCT ON (user_id) user_id, username, full_name FROM audit_logs WHERE user_id IS NOT NULL"
             " ORDER BY user_id, at DESC, id DESC",
             "SELECT DISTINCT entity_type FROM audit_logs WHERE entity_type IS NOT NULL ORDER BY 1"});
        old("audit log: search",
            {"SELECT COUNT(*) FROM audit_logs WHERE summary ILIKE '%BH0012345%' OR COALESCE(doc_no, '') ILIKE"
             " '%BH0012345%' OR COALESCE(username, '') ILIKE '%BH0012345%' OR COALESCE(full_name, '') ILIKE"
             " '%BH0012345%' OR path ILIKE '%BH0012345%'"});
    }

    double load[1] = {-1};
    getloadavg(load, 1);
    std::printf(
        "\n%lld movements, %d rounds, 1-minute load %.2f\n\n| figure | route | floor | ratio |\n|---|---|---|---|\n",
        static_cast<long long>(size.movements), rounds, load[0]);
    for (const auto& f : figures)
        if (f.route > 0)
            std::printf("| %s | %.3f s | %.3f s | %.2fx |\n", f.name.c_str(), f.route, f.floor,
                        f.floor > 0 ? f.route / f.floor : 0.0);
    return 0;
}
