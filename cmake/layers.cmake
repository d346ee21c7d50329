# Include rules of the portable layers. A layer's sources see, before the
# repository root, a folder of stand-ins for what they must not include: every
# header of the backends and of the layers above them, and the operating
# systems' own headers. Each stand-in is an #error naming the broken rule.

file(GLOB_RECURSE VTRL_BACKEND_HEADERS CONFIGURE_DEPENDS
  RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/win32/*.h" "${CMAKE_SOURCE_DIR}/linux/*.h")
set(VTRL_OS_HEADERS
  windows.h winuser.h wingdi.h winbase.h winreg.h winspool.h commctrl.h commdlg.h shellapi.h shlobj.h uxtheme.h objbase.h
  X11/Xlib.h X11/Xutil.h xcb/xcb.h xcb/shm.h xcb/xproto.h sys/shm.h)

function(vtrl_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FORBID")
  set(root "${CMAKE_BINARY_DIR}/layering/${target}")
  file(REMOVE_RECURSE "${root}")
  set(headers ${VTRL_BACKEND_HEADERS})
  foreach(dir IN LISTS LAYER_FORBID)
    file(GLOB_RECURSE above RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND headers ${above})
  endforeach()
  foreach(header IN LISTS headers)
    file(WRITE "${root}/${header}" "#error \"${target} is a portable layer: it may not include ${header}\"\n")
  endforeach()
  foreach(header IN LISTS VTRL_OS_HEADERS)
    file(WRITE "${root}/${header}" "#error \"${target} is a portable layer: it includes no OS header (${header})\"\n")
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE "${root}")
endfunction()
