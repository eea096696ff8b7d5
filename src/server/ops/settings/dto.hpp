#pragma once
// Request and answer records of the settings routes.
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::settings_api {

// The members the everyday settings page may save; absent or null = unchanged.
struct UpdateSettingsRequest {
    std::optional<std::string> company_name;
    std::optional<std::string> company_address;
    std::optional<std::string> company_phone;
    std::optional<std::string> company_email;
    std::optional<std::string> company_tax_id;
    std::optional<std::string> allow_negative_stock;
};
MERVANE_RECORD(UpdateSettingsRequest,
               (company_name, company_address, company_phone, company_email, company_tax_id, allow_negative_stock))

struct MessageAnswer {
    std::string message;
};
MERVANE_RECORD(MessageAnswer, (message))

struct UpdatedCount {
    std::int64_t updated = 0;
};
MERVANE_RECORD(UpdatedCount, (updated))
struct UpdatedCountAnswer {
    UpdatedCount data;
};
MERVANE_RECORD(UpdatedCountAnswer, (data))

struct TunnelAnswer {
    bool active = false;
    std::optional<std::string> url;
};
MERVANE_RECORD(TunnelAnswer, (active, url))

struct LocalIpAnswer {
    std::string local_ip;
    std::uint16_t port = 0;  // the port the server listens on
};
MERVANE_RECORD(LocalIpAnswer, (local_ip, port))

}  // namespace mervane::handlers::settings_api
