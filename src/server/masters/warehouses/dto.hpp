/*
 * Plain value records give the warehouse JSON its shape. The handlers parse the two request
 * records from the body and pass them on to the SQL functions; a Warehouse filled from a joined
 * row travels back inside one of the answer records. In a request an empty optional means the
 * client gave no value.
 */
#pragma once
// Request and answer records of the routes under /api/warehouses; answer
// members in ascending order of name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::warehouses_api {

struct Warehouse {
    std::optional<std::string> address;
    std::string code;
    std::int64_t created_at = 0;
    std::string id;
    bool is_active = true;
    std::optional<std::string> manager_id;
    // Comes from local_users through manager_id, so it is empty when no user matches.
    std::optional<std::string> manager_name;
    std::string name;
    std::int64_t updated_at = 0;
};
MERVANE_RECORD(Warehouse, (address, code, created_at, id, is_active, manager_id, manager_name, name, updated_at))

struct CreateWarehouseRequest {
    std::optional<std::string> code;
    // Required: a body without it gets 422, while a blank one reaches the handler and gets 400.
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> manager_id;
};
MERVANE_RECORD(CreateWarehouseRequest, (code, name, address, manager_id))

// Absent or null keeps the stored value.
struct UpdateWarehouseRequest {
    std::optional<std::string> code;
    std::optional<std::string> name;
    std::optional<std::string> address;
    std::optional<std::string> manager_id;
    std::optional<bool> is_active;
};
MERVANE_RECORD(UpdateWarehouseRequest, (code, name, address, manager_id, is_active))

struct WarehouseAnswer {
    Warehouse data;
};
MERVANE_RECORD(WarehouseAnswer, (data))

struct WarehouseListAnswer {
    std::vector<Warehouse> data;
};
MERVANE_RECORD(WarehouseListAnswer, (data))

struct UpdatedWarehouseAnswer {
    Warehouse data;
    // Filled when the update switches off a warehouse that still holds stock, null otherwise.
    std::optional<std::string> notice;
};
MERVANE_RECORD(UpdatedWarehouseAnswer, (data, notice))

}  // namespace mervane::handlers::warehouses_api
