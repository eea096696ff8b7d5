#pragma once
// SQL of the netting routes that the reads file does not hold: the list, the
// detail, the stored row read before the locks and the writes of the
// netting itself (adjustments write in debt_adjustment.cpp).
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "money/debt_nettings/dto.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::debt_nettings_api::queries {

// One page of the list with both partners' names, rows as the list route
// answers them.
core::Page<boost::json::value> list_nettings(db::Session& s, const DebtNettingListQuery& q, const core::Paging& paging);

// The row with its version (updated_at) from the same statement, so an edit
// saved in between can never lend it a newer version.
std::optional<boost::json::object> find_netting(db::Session& s, const std::string& id);

// What a save or delete needs before its locks: the number, the date and the
// partners the row names.
struct StoredNetting {
    std::string number;
    std::int64_t date = 0;
    std::optional<std::string> customer_id;
    std::optional<std::string> supplier_id;
};
std::optional<StoredNetting> read_stored_netting(db::Session& s, const std::string& id);

// The number and partners as the row holds them now; db::Error for a row gone.
struct NettingNow {
    std::string number;
    std::optional<std::string> customer_id;
    std::optional<std::string> supplier_id;
};
NettingNow read_netting_now(db::Session& s, const std::string& id);

// The number and the version; db::Error for a row gone.
struct NettingVersion {
    std::string number;
    std::int64_t version = 0;
};
NettingVersion read_netting_version(db::Session& s, const std::string& id);

struct NewNetting {
    std::string id;
    std::string number;
    std::int64_t date = 0;
    double netted = 0;
    std::string created_by;
    std::int64_t now = 0;
};
void insert_netting(db::Session& s, const CreateDebtNettingRequest& r, const NewNetting& n);

// Nothing netted any more: the ceiling of an edit is then measured without
// the document's own effect.
void clear_netted_amount(db::Session& s, const std::string& id);

void update_netting(db::Session& s, const std::string& id, const CreateDebtNettingRequest& r, std::int64_t date,
                    double netted, std::int64_t updated_at);

void delete_netting(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::debt_nettings_api::queries
