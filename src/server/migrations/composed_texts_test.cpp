// The step that brings texts stored decomposed (typed on a Mac before every
// request was read as NFC) to the composed form, on a database holding
// look-alike groups and units beside the keyboard-typed ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migrations/run_migrations.hpp"
#include "migrations/step_bodies.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

std::vector<std::string> composed_column(db::Pool& pool, const std::string& sql) {
    std::vector<std::string> out;
    for (auto r : pool.acquire().query(sql)) out.push_back(r.get<std::optional<std::string>>(0).value_or("NULL"));
    return out;
}

// NFD spellings of the starter rows "Khách sỉ", "Hộp", "Thùng" and of new ones.
#define KHACH_SI_NFD "Kha\xcc\x81\x63h si\xcc\x89"
#define HOP_NFD "Ho\xcc\xa3\xcc\x82p"
#define THUNG_NFD "Thu\xcc\x80ng"
#define SUA_NFD "Su\xcc\x9b\xcc\x83\x61"
#define SUA_NFC "S\xe1\xbb\xaf\x61"
#define BANH_NFD "Ba\xcc\x81nh"
#define NPP_NFD "Nha\xcc\x80 pha\xcc\x82n pho\xcc\x82\xcc\x81i"

constexpr const char* kLookAlikes =
    "INSERT INTO customer_groups (id, name, code, created_at) VALUES ('cg_mac', '" KHACH_SI_NFD "', 'NKH900', 1);"
    "INSERT INTO customers (id, code, name, customer_group_id, note, created_at, updated_at) VALUES"
    " ('c1', 'KH901', 'Chi\xcc\xa3 Lan', 'cg_mac', 'Giao h\xc3\xa0ng ' || '" HOP_NFD "', 1, 1),"
    " ('c2', 'MA\xcc\x83', 'Hai', NULL, NULL, 1, 1), ('c3', 'M\xc3\x83', 'Ba', NULL, NULL, 1, 1);"
    "INSERT INTO supplier_groups (id, name, created_at) VALUES ('sg_mac', '" NPP_NFD "', 1);"
    "INSERT INTO product_groups (id, name, created_at) VALUES"
    " ('pg_sua', '" SUA_NFC "', 1), ('pg_sua_mac', '" SUA_NFD "', 2),"
    " ('pg_banh', 'B\xc3\xa1nh', 1), ('pg_banh_mac', '" BANH_NFD "', 2);"
    "INSERT INTO group_commission_rates (id, product_group_id, pct, valid_from, created_at) VALUES"
    " ('r1', 'pg_sua', 1, 1, 1), ('r2', 'pg_sua_mac', 2, 1, 1), ('r3', 'pg_banh_mac', 3, 1, 1);"
    "INSERT INTO units (id, name, created_at) VALUES ('u_hop_mac', '" HOP_NFD "', 1), ('u_thung_mac', '" THUNG_NFD
    "', 1);"
    "INSERT INTO products (id, code, name, unit, product_group_id, created_at, updated_at) VALUES"
    " ('p1', 'SP1', '" SUA_NFD " tươi', '" HOP_NFD "', 'pg_banh_mac', 1, 1),"
    " ('p2', 'SP2', 'Bia', 'Thùng', NULL, 1, 1);"
    "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, is_base) VALUES"
    " ('pu1', 'p1', '" HOP_NFD "', 1, TRUE), ('pu2', 'p2', 'Thùng', 1, TRUE), ('pu3', 'p2', '" THUNG_NFD
    "', 24, FALSE);";

TEST(ComposedTexts, LookAlikesMergeWhereNothingForbidsAndEveryOtherTextIsComposed) {
    auto pool = test::fresh_database("composed_texts");
    ASSERT_EQ(composed_column(*pool, "SELECT value FROM app_config WHERE key = 'composed_texts_v1'"),
              std::vector<std::string>{"true"})
        << "the runner takes the step once per database";
    pool->acquire().exec_script(kLookAlikes);

    std::vector<std::string> merged;
    {
        db::Tx tx = pool->begin();
        merged = compose_stored_texts(tx, 0);
        tx.commit();
    }
    const auto starter =
        composed_column(*pool, "SELECT coalesce(code, id) FROM customer_groups WHERE id = 'seed_kh_si'");
    ASSERT_EQ(starter.size(), 1U);
    EXPECT_EQ(merged, (std::vector<std::string>{
                          "customer_groups \"Khách sỉ\": (NKH900) gộp vào (" + starter[0] + "), 1 dòng chuyển nhóm",
                          "product_groups \"Bánh\": (pg_banh_mac) gộp vào (pg_banh), 1 dòng chuyển nhóm",
                          "units \"Hộp\"",
                      }));

    struct Case {
        const char* sql;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The Mac-typed group joined the starter one, with its customer.
        {"SELECT id FROM customer_groups WHERE name = 'Khách sỉ' ORDER BY id", {"seed_kh_si"}},
        {"SELECT customer_group_id || ' ' || name || ' ' || note FROM customers WHERE id = 'c1'",
         {"seed_kh_si Chị Lan Giao hàng Hộp"}},
        // Alone, a group is only respelled.
        {"SELECT name FROM supplier_groups WHERE id = 'sg_mac'", {"Nhà phân phối"}},
        // Two rate histories cannot be one group: both stay as they were.
        {"SELECT id || ' ' || (name = '" SUA_NFD "')::text FROM product_groups WHERE id LIKE 'pg_sua%' ORDER BY id",
         {"pg_sua false", "pg_sua_mac true"}},
        // One rate history moves with its group.
        {"SELECT product_group_id || ' ' || id FROM group_commission_rates WHERE id = 'r3'", {"pg_banh r3"}},
        {"SELECT product_group_id || ' ' || name || ' ' || unit FROM products WHERE id = 'p1'",
         {"pg_banh Sữa tươi Hộp"}},
        // The Mac-typed "Hộp" went; "Thùng" twice on one product is kept apart, as it was.
        {"SELECT id FROM units WHERE name = 'Hộp'", {"seed_u_hop"}},
        {"SELECT id FROM units WHERE id LIKE 'u_%' ORDER BY id", {"u_thung_mac"}},
        {"SELECT unit_name FROM product_units WHERE id = 'pu1'", {"Hộp"}},
        {"SELECT (unit_name = '" THUNG_NFD "')::text FROM product_units WHERE id = 'pu3'", {"true"}},
        // A code whose composed form another customer holds stays as it was.
        {"SELECT id || ' ' || (code = 'MA\xcc\x83')::text FROM customers WHERE id IN ('c2', 'c3') ORDER BY id",
         {"c2 true", "c3 false"}},
        {"SELECT count(*)::text FROM customers WHERE name IS NOT NFC NORMALIZED OR note IS NOT NFC NORMALIZED", {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(composed_column(*pool, c.sql), c.want);
    }

    // A second run finds nothing left to merge.
    db::Tx tx = pool->begin();
    EXPECT_EQ(compose_stored_texts(tx, 0), std::vector<std::string>{});
    tx.commit();
}

}  // namespace
}  // namespace mervane::migrations
