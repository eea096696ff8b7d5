# Turns every src/server/**/*.sql into a compiled-in, sorted table of texts
# (core/embedded_sql.hpp). Expects MERVANE_SQL_FILES (a CONFIGURE_DEPENDS glob,
# so adding or removing a file re-runs CMake). The generator runs again when any
# of these files or the generator itself changes, and rewrites its output only
# when a file's digest or the file list changed.
set(MERVANE_SQL_EMBED_CPP "${CMAKE_BINARY_DIR}/generated/embedded_sql.cpp")

add_custom_command(
  OUTPUT ${MERVANE_SQL_EMBED_CPP}
  COMMAND ${CMAKE_COMMAND} -DSQL_ROOT=${PROJECT_SOURCE_DIR}/src/server -DBUILD_DIR=${CMAKE_BINARY_DIR} -DOUT=${MERVANE_SQL_EMBED_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/generate_embedded_sql.cmake
  DEPENDS ${MERVANE_SQL_FILES} ${PROJECT_SOURCE_DIR}/cmake/generate_embedded_sql.cmake
  COMMENT "Embedding the SQL files"
  VERBATIM)
