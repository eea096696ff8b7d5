/*
 * Finds a business document's table description by doc type or by table name, scanning the fixed
 * list and giving nullptr when nothing matches.
 */
#include "platform/doc_tables/doc_tables.hpp"

namespace mervane::doc_tables {

const DocTable* by_doc_type(std::string_view doc_type) noexcept {
    for (const DocTable* t : kAllDocTables)
        if (t->doc_type == doc_type) return t;
    return nullptr;
}

const DocTable* by_table(std::string_view table) noexcept {
    for (const DocTable* t : kAllDocTables)
        if (t->table == table) return t;
    return nullptr;
}

}  // namespace mervane::doc_tables
