# Script mode: -DDIST_DIR=<folder> -DOUT=<file.cpp>
# Each file's bytes are pulled in by the assembler (.incbin), so the table costs
# no compile time however large the files are; the digest in the generated text
# makes a changed file recompile the table.
#
# File names travel through two string literals (C++ for the table path, the
# assembler's for the .incbin source), so every byte outside plain printable
# ASCII is written as a three-digit octal escape: names with spaces, quotes or
# Vietnamese letters embed byte for byte, whatever the compiler's charsets.
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${DIST_DIR}")
  message(WARNING "Interface folder ${DIST_DIR} does not exist; embedding no files")
endif()

# CMake cannot carry these characters through its lists and path commands: ';'
# splits a name, an unbalanced '[' or ']' glues names together, '\' is taken
# for a separator. Stop the build instead of producing a table with wrong paths.
file(GLOB_RECURSE unsupported "${DIST_DIR}/*[][;\\]*")
if(unsupported)
  message(FATAL_ERROR "Cannot embed interface files whose names contain ';', '[', ']' or '\\': ${unsupported}")
endif()

# Bytes of `text` as the body of a string literal, unsafe bytes as \ooo.
function(escape_literal text out_var)
  if(NOT text MATCHES "[^] !#->@-[^-~]")
    set(${out_var} "${text}" PARENT_SCOPE)
    return()
  endif()
  string(HEX "${text}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(out "")
  foreach(byte IN LISTS bytes)
    math(EXPR d "0x${byte}")
    # printable ASCII except '"' (34), '?' (63, no trigraph surprises) and '\' (92)
    if(d GREATER_EQUAL 32 AND d LESS_EQUAL 126 AND NOT d EQUAL 34 AND NOT d EQUAL 63 AND NOT d EQUAL 92)
      string(ASCII ${d} ch)
      string(APPEND out "${ch}")
    else()
      math(EXPR o1 "${d} / 64")
      math(EXPR o2 "(${d} / 8) % 8")
      math(EXPR o3 "${d} % 8")
      string(APPEND out "\\${o1}${o2}${o3}")
    endif()
  endforeach()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
# COMPARE STRING is std::string's operator<, i.e. unsigned byte order: upper
# case before lower case, multi-byte UTF-8 after all ASCII. The generated
# static_assert below checks the same order again at compile time.
list(SORT files COMPARE STRING)
set(asm "")
set(decls "")
set(rows "")
set(paths "")
set(i 0)
foreach(rel IN LISTS files)
  set(abs "${DIST_DIR}/${rel}")
  if(IS_DIRECTORY "${abs}")
    continue()
  endif()
  if(NOT EXISTS "${abs}")
    message(FATAL_ERROR "Cannot embed ${abs}: the file name did not survive CMake's list handling")
  endif()
  file(SHA256 "${abs}" digest)
  file(TIMESTAMP "${abs}" mtime "%s" UTC)
  if(mtime MATCHES "^[0-9]+$")
    set(mtime_init "${mtime}ULL")
  else()
    set(mtime_init "std::nullopt")
  endif()
  string(REGEX REPLACE "(..)" "0x\\1," digest_bytes "${digest}")
  # Assembler literal first, then every backslash doubled for the C++ literal
  # that carries the asm text.
  escape_literal("${abs}" asm_path)
  string(REPLACE "\\" "\\\\" asm_path "${asm_path}")
  escape_literal("${rel}" c_path)
  string(APPEND asm "\".balign 16\\n mv_ui_${i}: .incbin \\\"${asm_path}\\\"\\n mv_ui_${i}_end:\\n\"\n")
  string(APPEND decls "extern \"C\" const char mv_ui_${i}[]; extern \"C\" const char mv_ui_${i}_end[];\n")
  string(APPEND paths "    \"${c_path}\"sv,\n")
  string(APPEND rows "    {kPaths[${i}], ${mtime_init}, {${digest_bytes}}, mv_ui_${i}, mv_ui_${i}_end}, // ${digest}\n")
  math(EXPR i "${i} + 1")
endforeach()

set(content "// Generated from the interface build output; do not edit.\n#include \"platform/http/embedded_files.hpp\"\n\n#include <string_view>\n\n")
if(i GREATER 0)
  string(APPEND content "asm(\".section .rodata\\n\"\n${asm}\".previous\\n\");\n${decls}\n")
endif()
string(APPEND content "namespace mervane::http {\nnamespace {\nusing namespace std::string_view_literals;\n")
if(i GREATER 0)
  string(APPEND content "\
constexpr std::string_view kPaths[] = {\n${paths}};\n\n\
// Look-ups binary-search this table: it must be strictly increasing in byte order.\n\
constexpr bool paths_sorted() {\n\
    for (std::size_t k = 1; k < std::size(kPaths); ++k)\n\
        if (!(kPaths[k - 1] < kPaths[k])) return false;\n\
    return true;\n\
}\n\
static_assert(paths_sorted(), \"embedded file table is not in byte order\");\n\n\
struct Row { std::string_view path; std::optional<uint64_t> mtime; unsigned char sha[32]; const char* begin; const char* end; };\n\
const Row kRows[] = {\n${rows}};\n\n\
std::vector<EmbeddedFile> build() {\n\
    std::vector<EmbeddedFile> out;\n\
    out.reserve(std::size(kRows));\n\
    for (const Row& r : kRows) {\n\
        EmbeddedFile f;\n\
        f.path = r.path;\n\
        f.last_modified = r.mtime;\n\
        for (int k = 0; k < 32; ++k) f.sha256[k] = r.sha[k];\n\
        f.content = std::string_view(r.begin, static_cast<std::size_t>(r.end - r.begin));\n\
        out.push_back(f);\n\
    }\n\
    return out;\n\
}\n")
else()
  string(APPEND content "std::vector<EmbeddedFile> build() { return {}; }\n")
endif()
string(APPEND content "}  // namespace\n\nconst std::vector<EmbeddedFile>& embedded_files() {\n    static const std::vector<EmbeddedFile> table = build();\n    return table;\n}\n\n}  // namespace mervane::http\n")

if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
