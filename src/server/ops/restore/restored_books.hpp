#pragma once
// What a restore makes of a file's rows beyond loading them. A file gives the
// shop's documents and movements; every figure the program derives from them
// (stock rows, cost marks, month sets) is the program's own replay, whatever
// the file held, and the accounts it brings that can run the shop or that no
// sign-in can check are named to the one who restores it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace mervane::db {
class Pool;
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::restore {

// Inside the restore's transaction on the restored database, after its rows
// and the start's steps: the cost marks and month sets that a replay of the
// movements does not give go (and the month sets too long to prove), then
// every stock row is written as the replay of its key's ledger gives it
// (rows no movement supports go), the movements read ahead on connections of
// `side` to the restored database free now. A file whose derived rows agree
// with its documents comes out row for row as it was, but for the month sets
// too long to prove. Failures throw.
void rebuild_restored_figures(db::Tx& tx, db::Pool* side);

struct RestoredAccount {
    std::string id;
    std::optional<std::string> username;
    std::optional<std::string> full_name;
    bool is_active = true;
    // The account's sign-in as a whole (names, password, state), compared
    // between two databases; never shown.
    std::string sign_in_digest;
};

// The owner accounts of a database, by id.
std::vector<RestoredAccount> owner_accounts(db::Session& db);

// The accounts whose stored password asks more than a sign-in may pay
// (auth::stored_hash_payable), by id: no sign-in of theirs is checked until
// their password is set again.
std::vector<RestoredAccount> accounts_with_costly_passwords(db::Session& db);

// The same owners, sign-ins and all: a file that keeps the live owners as
// they are raises nobody.
bool same_owners(const std::vector<RestoredAccount>& a, const std::vector<RestoredAccount>& b);

// "Họ tên (tài khoản tên)" for each, joined by ", ".
std::string account_list_text(const std::vector<RestoredAccount>& accounts);

// [{"full_name", "id", "is_active", "username"}, ...] for an answer.
boost::json::value accounts_json(const std::vector<RestoredAccount>& accounts);

inline constexpr std::string_view kOnlyOwnerRestoresMessage =
    "Chỉ chủ doanh nghiệp mới khôi phục được tệp sao lưu này: tài khoản chủ doanh nghiệp trong tệp khác với hiện tại (";
// After kOnlyOwnerRestoresMessage, the file's owners and ")" + kDataKeptTail.

// One warning of the answer per such account, after its name.
inline constexpr std::string_view kCostlyPasswordWarning =
    "Khôi phục: mật khẩu đã lưu của tài khoản này đòi chi phí băm quá sức máy nên tài khoản không đăng nhập được"
    " cho đến khi được đặt lại mật khẩu: ";

}  // namespace mervane::restore
