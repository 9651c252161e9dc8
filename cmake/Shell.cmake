# The desktop shell (src/shell), the embedded page and the executables.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# The page's build output (cd ui && npm run build). Without it a placeholder page is embedded so that the shell
# can still be built; the glob notices when ui/dist appears or changes its file names.
set(MORVA_UI_DIST "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH "The page's build output that is embedded")
file(GLOB_RECURSE MORVA_UI_DIST_FILES CONFIGURE_DEPENDS "${MORVA_UI_DIST}/*")
if(EXISTS "${MORVA_UI_DIST}/index.html")
  set(MORVA_PAGE_DIR "${MORVA_UI_DIST}")
  set(MORVA_PAGE_FILES ${MORVA_UI_DIST_FILES})
else()
  message(WARNING "${MORVA_UI_DIST}/index.html is missing (run `cd ui && npm run build`); embedding a placeholder page")
  set(MORVA_PAGE_DIR "${CMAKE_BINARY_DIR}/placeholder-dist")
  file(WRITE "${MORVA_PAGE_DIR}/index.html"
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Launcher</title></head>"
    "<body><div id=\"root\"><h1>Morva Launcher</h1><p>The page has not been built: run <code>cd ui &amp;&amp; npm run build</code>.</p></div></body></html>\n")
  set(MORVA_PAGE_FILES "${MORVA_PAGE_DIR}/index.html")
endif()

# Build-time generator: Brotli-compresses the page's files into a C++ table.
add_executable(morva_embed_page ${CMAKE_SOURCE_DIR}/tools/embed_page.cpp)
target_link_libraries(morva_embed_page PRIVATE PkgConfig::BROTLIENC)

set(MORVA_PAGE_TABLE "${CMAKE_BINARY_DIR}/generated/page_files.cpp")
add_custom_command(
  OUTPUT ${MORVA_PAGE_TABLE}
  COMMAND morva_embed_page "${MORVA_PAGE_DIR}" "${MORVA_PAGE_TABLE}"
  DEPENDS morva_embed_page ${MORVA_PAGE_FILES}
  COMMENT "Embedding the page from ${MORVA_PAGE_DIR}"
  VERBATIM)

# The embedded page and its lookup (no GTK): used by the shell and by the start-up benchmark.
add_library(morva_page STATIC ${CMAKE_SOURCE_DIR}/src/shell/page_assets.cpp ${MORVA_PAGE_TABLE})
target_include_directories(morva_page PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(morva_page PUBLIC PkgConfig::BROTLIDEC)

# The window icon: the raw RGBA pixels of icons/32x32.rgba (made by scripts/make-icons.sh from icons/icon.svg).
set(MORVA_ICON_RGBA "${CMAKE_SOURCE_DIR}/icons/32x32.rgba")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MORVA_ICON_RGBA}")
file(READ "${MORVA_ICON_RGBA}" MORVA_ICON_HEX HEX)
string(LENGTH "${MORVA_ICON_HEX}" MORVA_ICON_HEX_LENGTH)
if(NOT MORVA_ICON_HEX_LENGTH EQUAL 8192)
  message(FATAL_ERROR "${MORVA_ICON_RGBA} must hold 32 x 32 RGBA pixels (4096 bytes)")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," MORVA_ICON_BYTES "${MORVA_ICON_HEX}")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/window_icon.inc" CONTENT "${MORVA_ICON_BYTES}\n")

# The shell is an object library: its strong run_shell must replace the core's weak fallback at link time.
file(GLOB_RECURSE MORVA_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
list(FILTER MORVA_SHELL_SOURCES EXCLUDE REGEX "/page_assets\\.cpp$")
add_library(morva_shell OBJECT ${MORVA_SHELL_SOURCES})
target_link_libraries(morva_shell PUBLIC morva_core morva_page PkgConfig::GTK3 PkgConfig::WEBKIT)

add_executable(morva-launcher ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(morva-launcher PRIVATE morva_shell)

# Test build: the same code with automation and loopback endpoints (tests/e2e/window).
add_executable(morva-launcher-e2e ${CMAKE_SOURCE_DIR}/tests/e2e/window/main.cpp)
target_link_libraries(morva-launcher-e2e PRIVATE morva_shell)

set_target_properties(morva-launcher morva-launcher-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Start-up benchmark only: a bare GTK + WebKitGTK window on the same embedded page.
add_executable(bench_startup_minimal EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/startup/minimal_window.cpp)
target_link_libraries(bench_startup_minimal PRIVATE morva_page PkgConfig::GTK3 PkgConfig::WEBKIT)
set_target_properties(bench_startup_minimal PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Memory benchmark only: a bare GTK + WebKitGTK window on the same embedded page with recorded bridge answers.
add_executable(bench_memory_bare EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/memory/bare_window.cpp)
target_link_libraries(bench_memory_bare PRIVATE morva_page PkgConfig::GTK3 PkgConfig::WEBKIT)
set_target_properties(bench_memory_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
