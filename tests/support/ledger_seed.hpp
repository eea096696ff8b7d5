#pragma once
// The catalogue the stock-ledger and cost tests start from: three products,
// three warehouses and one customer, none of them tracked by lot. A suite
// adds its own documents after it.
#include <string_view>

namespace mervane::test {

inline constexpr std::string_view kLedgerSeedSql =
    "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 1, 1), "
    "('p2', 'SP2', 'Muối', 1, 1), ('p3', 'SP3', 'Sữa', 1, 1);"
    "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1), "
    "('w2', 'K2', 'Kho 2', 1, 1), ('w3', 'K3', 'Kho 3', 1, 1);"
    "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);";

}  // namespace mervane::test
