#pragma once
// SQL of the internal transfer routes that the reads file does not hold:
// the list, the detail and the three writes.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "money/internal_transfers/dto.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::internal_transfers_api::queries {

// One page of the list, rows as the list route answers them.
core::Page<boost::json::value> list_transfers(db::Session& s, const InternalTransferListQuery& q,
                                              const core::Paging& paging);

// The transfer with its accounts' names and its version (updated_at), read
// in one statement so a detail never pairs a row with a later edit's version.
std::optional<boost::json::object> find_transfer(db::Session& s, const std::string& id);

struct NewTransfer {
    std::string id;
    std::string number;
    std::int64_t date = 0;
    std::string created_by;
    std::int64_t now = 0;
};
void insert_transfer(db::Session& s, const CreateInternalTransferRequest& req, const NewTransfer& t);

// The new version is `now`, or one past the stored one when that is later.
void update_transfer(db::Session& s, const std::string& id, const CreateInternalTransferRequest& req, std::int64_t date,
                     std::int64_t now);

// Rows deleted: 0 when the transfer is gone.
std::int64_t delete_transfer(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::internal_transfers_api::queries
