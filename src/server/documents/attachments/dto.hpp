#pragma once
// The query of the attachment list and upload: which record's attachments.
// Both values arrive percent-decoded and untrimmed; keys other than these two
// are ignored, a missing or repeated one is refused by the query reader.
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::attachments_api {

struct AttachmentQuery {
    std::string entity_type;
    std::string entity_id;
};
MERVANE_RECORD(AttachmentQuery, (entity_type, entity_id))

}  // namespace mervane::handlers::attachments_api
