/*
 * Carries a rename from the JSON body to rename_document and its outcome back as
 * {"data":{"id":…,"no":…}}, where no is the number after trimming.
 */
#pragma once
// Request and answer records of POST /api/documents/rename.
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::doc_numbers_api {

struct RenameDocBody {
    std::string doc_type;
    std::string id;
    std::string new_no;
};
MERVANE_RECORD(RenameDocBody, (doc_type, id, new_no))

struct RenamedDoc {
    std::string id;
    std::string no;
};
MERVANE_RECORD(RenamedDoc, (id, no))

struct RenameDocAnswer {
    RenamedDoc data;
};
MERVANE_RECORD(RenameDocAnswer, (data))

}  // namespace mervane::handlers::doc_numbers_api
