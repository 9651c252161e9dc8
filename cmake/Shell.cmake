# The executable. The desktop shell (src/shell) is added here once it exists.
file(GLOB_RECURSE MORVA_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(morva-launcher ${CMAKE_SOURCE_DIR}/src/main.cpp ${MORVA_SHELL_SOURCES})
target_link_libraries(morva-launcher PRIVATE morva_core)
set_target_properties(morva-launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
