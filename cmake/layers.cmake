# Include rules. A library's sources see, before the repository root, a folder
# of stand-ins for what they must not include; each stand-in is an #error
# naming the broken rule, so a wrong include stops the build where it is made.

# The operating systems' and toolkits' own headers that the code uses.
set(VTRL_WIN32_HEADERS
  windows.h winuser.h wingdi.h winbase.h winreg.h winspool.h commctrl.h commdlg.h shellapi.h shlobj.h uxtheme.h
  objbase.h dwmapi.h)
set(VTRL_X11_HEADERS
  X11/Xlib.h X11/Xutil.h X11/keysym.h xcb/xcb.h xcb/xproto.h xcb/shm.h xcb/randr.h xcb/xcb_keysyms.h)
set(VTRL_WAYLAND_HEADERS
  wayland-client.h wayland-client-core.h wayland-client-protocol.h
  wlr-screencopy-unstable-v1-client-protocol.h xdg-output-unstable-v1-client-protocol.h)
set(VTRL_POSIX_HEADERS
  unistd.h fcntl.h poll.h pwd.h sys/file.h sys/ipc.h sys/mman.h sys/random.h sys/shm.h sys/socket.h sys/stat.h
  sys/sysmacros.h sys/un.h)
set(VTRL_QT_HEADERS
  QAbstractEventDispatcher QAbstractNativeEventFilter QApplication QCheckBox QCloseEvent QComboBox QCursor QDialog
  QDir QEventLoop QFile QFileDialog QFileInfo QFont QFontMetrics QGroupBox QGuiApplication QIcon QImage QJsonArray
  QJsonDocument QJsonObject QKeyEvent QLabel QLibraryInfo QLineEdit QMenu QMessageBox QMouseEvent QObject QPainter
  QPixmap QPointer QPrinter QPrinterInfo QPushButton QRadioButton QScreen QSessionManager QSocketNotifier
  QStandardPaths QString QStringList QSystemTrayIcon QTimer QToolButton QUrl QVariant QVariantMap QWidget
  QDBusArgument QDBusConnection QDBusConnectionInterface QDBusError QDBusMessage QDBusMetaType QDBusObjectPath
  QDBusPendingCallWatcher QDBusPendingReply QDBusReply QDBusUnixFileDescriptor QDBusVariant)
set(VTRL_OS_HEADERS ${VTRL_WIN32_HEADERS} ${VTRL_X11_HEADERS} ${VTRL_WAYLAND_HEADERS} ${VTRL_POSIX_HEADERS} ${VTRL_QT_HEADERS})

# vtrl_stand_ins(target "rule" FOLDERS <folders of this repository> HEADERS <system headers>)
function(vtrl_stand_ins target rule)
  cmake_parse_arguments(PARSE_ARGV 2 STAND "" "" "FOLDERS;HEADERS")
  set(root "${CMAKE_BINARY_DIR}/layering/${target}")
  file(REMOVE_RECURSE "${root}")
  foreach(dir IN LISTS STAND_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    foreach(header IN LISTS found)
      file(WRITE "${root}/${header}" "#error \"${target} ${rule}: it may not include ${header}\"\n")
    endforeach()
  endforeach()
  foreach(header IN LISTS STAND_HEADERS)
    file(WRITE "${root}/${header}" "#error \"${target} ${rule}: it includes no <${header}>\"\n")
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE "${root}")
endfunction()

# A portable layer: no backend, no layer above it, no OS header.
function(vtrl_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FORBID")
  vtrl_stand_ins(${target} "is a portable layer" FOLDERS win32 linux ${LAYER_FORBID} HEADERS ${VTRL_OS_HEADERS})
endfunction()
