# The Wayland backend's sources in vtrl_linux: the compositor's screen copy
# (wlr-screencopy, with xdg-output for the outputs' names) and sway's IPC.
# The protocol descriptions come from Debian packages, the client code from
# wayland-scanner at build time; none of it is kept in the tree.
pkg_check_modules(VTRL_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(VTRL_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(VTRL_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT VTRL_WAYLAND_SCANNER OR NOT EXISTS "${VTRL_WAYLAND_SCANNER}")
  message(FATAL_ERROR "wayland-scanner not found (pkg-config wayland-scanner): install libwayland-bin and libwayland-dev")
endif()

# wlroots' protocols ship in Debian only inside the Rust crate's source package.
file(GLOB VTRL_WLR_SCREENCOPY_XML
     "/usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable/wlr-screencopy-unstable-v1.xml")
if(NOT VTRL_WLR_SCREENCOPY_XML)
  message(FATAL_ERROR "wlr-screencopy-unstable-v1.xml not found in /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable/: install librust-wayland-protocols-dev")
endif()
list(SORT VTRL_WLR_SCREENCOPY_XML COMPARE NATURAL)
list(GET VTRL_WLR_SCREENCOPY_XML -1 VTRL_WLR_SCREENCOPY_XML)
set(VTRL_XDG_OUTPUT_XML "${VTRL_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml")
if(NOT EXISTS "${VTRL_XDG_OUTPUT_XML}")
  message(FATAL_ERROR "${VTRL_XDG_OUTPUT_XML} not found: install wayland-protocols")
endif()

set(VTRL_WAYLAND_GEN_DIR "${CMAKE_CURRENT_BINARY_DIR}/wayland")
file(MAKE_DIRECTORY "${VTRL_WAYLAND_GEN_DIR}")
set(VTRL_WAYLAND_GEN_SOURCES "")
foreach(xml IN ITEMS "${VTRL_WLR_SCREENCOPY_XML}" "${VTRL_XDG_OUTPUT_XML}")
  get_filename_component(base "${xml}" NAME_WE)
  add_custom_command(
    OUTPUT "${VTRL_WAYLAND_GEN_DIR}/${base}-client-protocol.h" "${VTRL_WAYLAND_GEN_DIR}/${base}-protocol.c"
    COMMAND "${VTRL_WAYLAND_SCANNER}" client-header "${xml}" "${VTRL_WAYLAND_GEN_DIR}/${base}-client-protocol.h"
    COMMAND "${VTRL_WAYLAND_SCANNER}" private-code "${xml}" "${VTRL_WAYLAND_GEN_DIR}/${base}-protocol.c"
    DEPENDS "${xml}"
    COMMENT "Making the ${base} client code"
    VERBATIM)
  list(APPEND VTRL_WAYLAND_GEN_SOURCES "${VTRL_WAYLAND_GEN_DIR}/${base}-client-protocol.h"
       "${VTRL_WAYLAND_GEN_DIR}/${base}-protocol.c")
endforeach()

# The generated code is built without the project's warnings.
add_library(vtrl_wayland_protocols OBJECT ${VTRL_WAYLAND_GEN_SOURCES})
target_link_libraries(vtrl_wayland_protocols PUBLIC PkgConfig::VTRL_WAYLAND)
target_include_directories(vtrl_wayland_protocols PUBLIC "${VTRL_WAYLAND_GEN_DIR}")

target_sources(vtrl_linux PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/source_screen.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/sway_ipc.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/wlr_screencopy.cpp")
target_link_libraries(vtrl_linux PUBLIC PkgConfig::VTRL_WAYLAND PRIVATE vtrl_wayland_protocols)
