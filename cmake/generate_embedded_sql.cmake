# Script mode: -DSQL_ROOT=<src/server> -DBUILD_DIR=<build folder> -DOUT=<file.cpp>
# Every src/server/**/*.sql becomes one row {path relative to src/server, text}
# of a table sorted by path. The bytes are pulled in by the assembler (.incbin),
# so no SQL text needs C++ escaping; the digest of each file in the generated
# text makes a changed .sql file recompile the table (the compiler itself does
# not see the .incbin'd file as a dependency).
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SQL_ROOT}" "${SQL_ROOT}/*.sql")
# std::string_view's operator< is unsigned byte order, as COMPARE STRING is;
# the generated static_assert checks the order again.
list(SORT files COMPARE STRING)

set(asm "")
set(decls "")
set(rows "")
set(i 0)
foreach(rel IN LISTS files)
  # SQL files are ours: keep their names to plain characters so they travel
  # unescaped through the assembler's and the compiler's string literals.
  if(NOT rel MATCHES "^[A-Za-z0-9_./-]+$")
    message(FATAL_ERROR "SQL file names may hold only letters, digits, '_', '-', '.' and '/': ${rel}")
  endif()
  set(abs "${SQL_ROOT}/${rel}")
  if(abs MATCHES "[\"\\]")
    message(FATAL_ERROR "Cannot embed SQL from a path containing a quote or a backslash: ${abs}")
  endif()
  file(SHA256 "${abs}" digest)
  # The assembler runs in the build folder: a path relative to it keeps the
  # generated text, and so the compiler cache's key, the same in every clone.
  file(RELATIVE_PATH inc "${BUILD_DIR}" "${abs}")
  string(APPEND asm "\" mv_sql_${i}: .incbin \\\"${inc}\\\"\\n mv_sql_${i}_end:\\n\"\n")
  string(APPEND decls "extern \"C\" const char mv_sql_${i}[]; extern \"C\" const char mv_sql_${i}_end[];\n")
  string(APPEND rows "    {\"${rel}\"sv, mv_sql_${i}, mv_sql_${i}_end}, // ${digest}\n")
  math(EXPR i "${i} + 1")
endforeach()

set(content "// Generated from the .sql files under src/server; do not edit.\n#include \"platform/core/embedded_sql.hpp\"\n\n#include <cstddef>\n#include <string_view>\n\n")
if(i GREATER 0)
  string(APPEND content "asm(\".section .rodata\\n\"\n${asm}\".previous\\n\");\n${decls}\n")
endif()
string(APPEND content "namespace mervane::core {\nnamespace {\nusing namespace std::string_view_literals;\n\n")
if(i GREATER 0)
  string(APPEND content "\
struct Row {\n\
    std::string_view path;\n\
    const char* begin;\n\
    const char* end;\n\
};\n\
const Row kRows[] = {\n${rows}};\n\n\
constexpr std::string_view kPaths[] = {\n")
  foreach(rel IN LISTS files)
    string(APPEND content "    \"${rel}\"sv,\n")
  endforeach()
  string(APPEND content "};\n\
// Look-ups binary-search the table: it must be strictly increasing.\n\
constexpr bool paths_sorted() {\n\
    for (std::size_t k = 1; k < std::size(kPaths); ++k)\n\
        if (!(kPaths[k - 1] < kPaths[k])) return false;\n\
    return true;\n\
}\n\
static_assert(paths_sorted(), \"embedded SQL table is not in byte order\");\n\n\
std::vector<EmbeddedSqlText> build() {\n\
    std::vector<EmbeddedSqlText> out;\n\
    out.reserve(std::size(kRows));\n\
    for (const Row& r : kRows)\n\
        out.push_back({r.path, std::string_view(r.begin, static_cast<std::size_t>(r.end - r.begin))});\n\
    return out;\n\
}\n")
else()
  string(APPEND content "std::vector<EmbeddedSqlText> build() { return {}; }\n")
endif()
string(APPEND content "}  // namespace\n\nconst std::vector<EmbeddedSqlText>& embedded_sql_texts() {\n    static const std::vector<EmbeddedSqlText> table = build();\n    return table;\n}\n\n}  // namespace mervane::core\n")

if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
