# Turns every src/server/**/*.sql into a compiled-in, sorted table of texts
# (platform/core/embedded_sql.hpp). Expects MERVANE_SQL_FILES (a CONFIGURE_DEPENDS glob,
# so adding or removing a file re-runs CMake). The generator runs again when any
# of these files or the generator itself changes, and rewrites its output only
# when a file's digest or the file list changed.
set(MERVANE_SQL_EMBED_CPP "${CMAKE_BINARY_DIR}/generated/embedded_sql.cpp")
# A removed file leaves no newer dependency behind, so the list itself is a
# dependency: written at configure time, touched only when the list changed.
string(REPLACE ";" "\n" _mervane_sql_list "${MERVANE_SQL_FILES}")
set(MERVANE_SQL_LIST_FILE "${CMAKE_BINARY_DIR}/generated/embedded_sql_files.txt")
file(CONFIGURE OUTPUT ${MERVANE_SQL_LIST_FILE} CONTENT "${_mervane_sql_list}\n" @ONLY)

add_custom_command(
  OUTPUT ${MERVANE_SQL_EMBED_CPP}
  COMMAND ${CMAKE_COMMAND} -DSQL_ROOT=${PROJECT_SOURCE_DIR}/src/server -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUT=${MERVANE_SQL_EMBED_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/generate_embedded_sql.cmake
  DEPENDS ${MERVANE_SQL_FILES} ${MERVANE_SQL_LIST_FILE} ${PROJECT_SOURCE_DIR}/cmake/generate_embedded_sql.cmake
  COMMENT "Embedding the SQL files"
  VERBATIM)
