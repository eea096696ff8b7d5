# Turns the interface's build output (ui/dist) into a compiled-in, sorted file
# table. The generator runs at every build and rewrites its output only when the
# file list or a file's digest changed, so an unchanged interface costs nothing.
set(MERVANE_UI_DIST_DIR "${PROJECT_SOURCE_DIR}/ui/dist" CACHE PATH "Built interface to embed")
set(MERVANE_UI_EMBED_CPP "${CMAKE_BINARY_DIR}/generated/embedded_ui.cpp")

add_custom_target(mervane_embed_ui
  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${MERVANE_UI_DIST_DIR} -DOUT=${MERVANE_UI_EMBED_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/generate_embedded_ui.cmake
  BYPRODUCTS ${MERVANE_UI_EMBED_CPP}
  COMMENT "Embedding the interface files"
  VERBATIM)

if(NOT EXISTS ${MERVANE_UI_EMBED_CPP})
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${MERVANE_UI_DIST_DIR} -DOUT=${MERVANE_UI_EMBED_CPP}
                  -P ${PROJECT_SOURCE_DIR}/cmake/generate_embedded_ui.cmake)
endif()
