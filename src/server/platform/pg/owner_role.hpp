#pragma once
// The database role the program works as. The cluster's superuser only makes
// the cluster, the database and this role; every request, migration, dump
// and restore connects as the role, which owns the program's database, its
// public schema and everything in it, and nothing more: it may not create
// roles or databases, and it is no member of the built-in roles that read or
// write the server's files or run programs on the PC. A backup file that
// tries any of that is then refused by the server itself.
#include <filesystem>
#include <string>

namespace mervane::db {
class Pool;
class Conn;
}  // namespace mervane::db

namespace mervane::pg {

inline constexpr const char* kOwnerRole = "mervane_owner";
// The cluster's superuser, whose password `pg_password` holds: it makes the
// cluster, the role and the databases (a restore's fresh one included).
inline constexpr const char* kSuperuserRole = "postgres";

// `pg_owner_password` beside `pg_password`: the role's password, the whole
// content, read trimmed.
std::filesystem::path pg_owner_password_path(const std::filesystem::path& data_dir);

// Reads the role's password, or writes a new one (0600) when the file is
// missing or empty. The role is given whatever stands in the file at every
// start (ensure_owner_role), so a lost file only means a new password.
std::string load_or_create_owner_password(const std::filesystem::path& data_dir);

// On a superuser pool (any database of the cluster): the role exists, logs in
// with `password`, has none of the superuser, create-role, create-database,
// replication and row-security-bypass powers, and is a member of no role.
// Safe to repeat.
void ensure_owner_role(db::Pool& superuser, const std::string& role, const std::string& password);

// On a superuser connection (any database of the cluster): no setting stored for
// `role` (everywhere, or in `database`) or for `database` survives, and the
// database takes connections again. Whatever a restored file or a session
// of the role left there (a search path, read-only transactions, a
// connection limit) would otherwise outlive it and could keep the program
// from starting; the program's sessions carry their own options. Run at
// every start, before the migrations.
void reset_owner_settings(db::Conn& superuser, const std::string& role, const std::string& database);

// On a superuser pool on the program's database: that database, its public
// schema and every table, view, sequence, function, type and large object in
// the schema (other than an extension's own) are handed to `role`, in one
// transaction. A database already handed over is left as it is. Returns the
// number of objects whose owner changed.
int hand_database_to_owner(db::Pool& superuser_on_database, const std::string& role);

}  // namespace mervane::pg
