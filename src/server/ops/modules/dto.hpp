#pragma once
// Request and answer records of the add-on module routes.
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::module_ops_api {

struct InstallModuleRequest {
    std::string module_id;
    std::string download_url;             // https only
    std::optional<std::string> checksum;  // SHA-256, 64 hex digits, required (absent or null is refused)
};
MERVANE_RECORD(InstallModuleRequest, (module_id, download_url, checksum))

struct UninstallModuleRequest {
    std::string module_id;
};
MERVANE_RECORD(UninstallModuleRequest, (module_id))

struct ModuleMessageAnswer {
    std::string message;
};
MERVANE_RECORD(ModuleMessageAnswer, (message))

}  // namespace mervane::handlers::module_ops_api
