#pragma once
// What the group code step could not use, told to the log.
namespace mervane::db {
class Pool;
}

namespace mervane::migrations {

// After the group code step: logs at WARN every stored group code of the
// generated form whose number is too large to read, which the numbering left
// out of its offset. Never throws: a failure here is logged and the run goes on.
void warn_unreadable_group_codes(db::Pool& pool) noexcept;

}  // namespace mervane::migrations
