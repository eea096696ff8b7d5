#pragma once
// The bookkeeping rows every document save writes besides its own tables, as
// plain statements for a bench's floor: the request's audit row and one step
// of a number counter per document number the save gives. Without them a
// floor would write fewer rows than the route it is held against.
#include <string>

#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"

namespace mervane::bench {

struct FloorBookkeeping {
    const char* method = "POST";
    const char* path = "";
    const char* entity_type = "";
    int numbers = 1;  // document numbers the save gives (a pay-now voucher is a second one)
};

inline void write_floor_bookkeeping(db::Session& tx, const FloorBookkeeping& what, const std::string& entity_id,
                                    const std::string& doc_no, std::int64_t at) {
    tx.exec("INSERT INTO audit_logs (id, at, user_id, username, full_name, action, method, path, entity_type,"
            " entity_id, doc_no, summary, ip, status) VALUES ($1, $2, 'bench-owner', 'owner', 'Chủ', 'create', $3,"
            " $4, $5, $6, $7, $8, '127.0.0.1', 200)",
            core::new_ulid(), at, std::string(what.method), std::string(what.path), std::string(what.entity_type),
            entity_id, doc_no, "Tạo chứng từ " + doc_no);
    for (int i = 0; i < what.numbers; ++i)
        tx.exec("INSERT INTO doc_counters (scope, n) VALUES ($1, 1) ON CONFLICT (scope) DO UPDATE"
                " SET n = doc_counters.n + 1",
                "bench-floor-" + std::to_string(i));
}

}  // namespace mervane::bench
