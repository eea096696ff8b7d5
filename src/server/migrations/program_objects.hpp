#pragma once
// The functions, triggers and views the migrations define: the only code a
// database of the program holds besides its extensions' own. A restored file
// may name no other, and after its load every one of them is made anew by
// the migrations, from the program's own text.
#include <set>
#include <string>

namespace mervane::migrations {

struct ProgramObjects {
    std::set<std::string> functions;  // lower case, without schema
    std::set<std::string> triggers;
    std::set<std::string> views;
};

// Read once from the migration texts compiled into the program.
const ProgramObjects& program_objects();

}  // namespace mervane::migrations
