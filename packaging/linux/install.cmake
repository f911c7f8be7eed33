# Lays out the self-contained bundle under CMAKE_INSTALL_PREFIX:
#   quorprompter                 the executable people start: hands links to a running instance, or else
#                                becomes quorprompter-host
#   quorprompter-host            the application itself
#   quorprompter-fetch           the helper the updater runs for each download
#   quorprompter-install         installs an update with administrator rights where the user may not
#   .quorprompter-bundle         marker by which the updater recognises its own bundle
#   register-desktop.sh          adds the bundle to the current user's menu
#   icons/                       the bundle icons
#   share/applications, share/metainfo, share/icons/hicolor
# Include after the quorprompter, quorprompter-host, quorprompter-fetch and quorprompter-install targets are defined.

if(NOT TARGET quorprompter OR NOT TARGET quorprompter-host OR NOT TARGET quorprompter-fetch
   OR NOT TARGET quorprompter-install)
  message(FATAL_ERROR
    "packaging/linux/install.cmake: define the quorprompter, quorprompter-host, quorprompter-fetch and quorprompter-install targets before including it")
endif()
if(NOT PROJECT_VERSION)
  message(FATAL_ERROR "packaging/linux/install.cmake: project() needs a VERSION for the bundle marker")
endif()

set(_quor_packaging "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(_quor_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(_quor_id com.quor.quorprompter)

# The hicolor icons and the AppStream metadata under share/, the same in the bundle and the Debian package; extra
# arguments go to each install() (the package's component).
function(_quor_install_desktop_data)
  foreach(_quor_icon IN ITEMS "32x32|32x32.png" "128x128|128x128.png" "256x256|128x128@2x.png")
    string(REPLACE "|" ";" _quor_icon "${_quor_icon}")
    list(GET _quor_icon 0 _quor_icon_size)
    list(GET _quor_icon 1 _quor_icon_file)
    install(FILES "${_quor_root}/host/icons/${_quor_icon_file}"
      DESTINATION "share/icons/hicolor/${_quor_icon_size}/apps" RENAME "${_quor_id}.png" ${ARGN})
  endforeach()
  install(FILES "${_quor_root}/tools/icon.svg"
    DESTINATION share/icons/hicolor/scalable/apps RENAME "${_quor_id}.svg" ${ARGN})
  install(FILES "${_quor_packaging}/${_quor_id}.metainfo.xml" DESTINATION share/metainfo ${ARGN})
endfunction()

# GLib will not launch a desktop entry whose Exec names a path with a line break, a % (it looks up the program
# before undoing the %% escape) or a byte that is not UTF-8: refuse such a prefix before anything is installed.
install(CODE [==[
  get_filename_component(_quor_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  set(_quor_exe "${_quor_prefix}/quorprompter")
  if(_quor_exe MATCHES "[\n\r]")
    message(FATAL_ERROR "A desktop entry cannot name a path with a line break: ${_quor_exe}")
  endif()
  if(_quor_exe MATCHES "%")
    message(FATAL_ERROR "A desktop entry cannot name a path with a % sign: ${_quor_exe}")
  endif()
  # Byte by byte in hex ("c3 bc "), so each pattern can only match whole bytes; what no well-formed sequence
  # removes is not UTF-8.
  string(HEX "${_quor_exe}" _quor_hex)
  string(REGEX REPLACE "(..)" "\\1 " _quor_bytes "${_quor_hex}")
  set(_quor_cont "[89ab][0-9a-f] ")
  string(REGEX REPLACE
    "[0-7][0-9a-f] |c[2-9a-f] ${_quor_cont}|d[0-9a-f] ${_quor_cont}|e0 [ab][0-9a-f] ${_quor_cont}|e[1-9a-cef] ${_quor_cont}${_quor_cont}|ed [89][0-9a-f] ${_quor_cont}|f0 [9ab][0-9a-f] ${_quor_cont}${_quor_cont}|f[1-3] ${_quor_cont}${_quor_cont}${_quor_cont}|f4 8[0-9a-f] ${_quor_cont}${_quor_cont}"
    "" _quor_invalid "${_quor_bytes}")
  if(NOT _quor_invalid STREQUAL "")
    message(FATAL_ERROR "A desktop entry cannot name a path that is not UTF-8: ${_quor_exe}")
  endif()
]==])

install(TARGETS quorprompter quorprompter-host quorprompter-fetch quorprompter-install RUNTIME DESTINATION .)
install(PROGRAMS "${_quor_packaging}/register-desktop.sh" DESTINATION .)

configure_file("${_quor_packaging}/quorprompter-bundle.in"
  "${CMAKE_CURRENT_BINARY_DIR}/quorprompter-bundle" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/quorprompter-bundle"
  DESTINATION . RENAME .quorprompter-bundle)

install(FILES
  "${_quor_root}/host/icons/32x32.png"
  "${_quor_root}/host/icons/128x128.png"
  "${_quor_root}/host/icons/128x128@2x.png"
  "${_quor_root}/host/icons/icon.icns"
  "${_quor_root}/host/icons/icon.ico"
  DESTINATION icons)

_quor_install_desktop_data()

# The desktop entry must name the executable by its absolute path, which is
# known only at install time (--prefix may differ from the configured prefix).
install(CODE "set(_quor_desktop_source \"${_quor_packaging}/${_quor_id}.desktop\")
  set(_quor_desktop_staged \"${CMAKE_CURRENT_BINARY_DIR}/quorprompter-install/${_quor_id}.desktop\")")
install(CODE [==[
  # Exec argument (_quor_exe was checked above): a plain path stays bare, so that launchers which only split at
  # spaces (the generic xdg-open) find the program too; one with a reserved character is double-quoted, with
  # \ " ` $ escaped inside the quotes; then the whole value gets the key file's own \ escaping.
  set(_quor_arg "${_quor_exe}")
  if(_quor_exe MATCHES "[ \t\"'\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" _quor_arg "${_quor_arg}")
    string(REPLACE "\"" "\\\"" _quor_arg "${_quor_arg}")
    string(REPLACE "`" "\\`" _quor_arg "${_quor_arg}")
    string(REPLACE "$" "\\$" _quor_arg "${_quor_arg}")
    set(_quor_arg "\"${_quor_arg}\"")
  endif()
  string(REPLACE "\\" "\\\\" _quor_exec "${_quor_arg} %u")
  string(REPLACE "\\" "\\\\" _quor_tryexec "${_quor_exe}")

  # Literal replacement of the two fixed source lines: the entry's ';' lists
  # would not survive a trip through a CMake list.
  function(_quor_replace_line entry_var from to)
    string(FIND "${${entry_var}}" "\n${from}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${_quor_desktop_source}: no line '${from}'")
    endif()
    string(REPLACE "\n${from}\n" "\n${to}\n" entry "${${entry_var}}")
    set(${entry_var} "${entry}" PARENT_SCOPE)
  endfunction()
  file(READ "${_quor_desktop_source}" _quor_entry)
  _quor_replace_line(_quor_entry "Exec=quorprompter %u" "Exec=${_quor_exec}")
  _quor_replace_line(_quor_entry "TryExec=quorprompter" "TryExec=${_quor_tryexec}")

  file(WRITE "${_quor_desktop_staged}" "${_quor_entry}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
    FILES "${_quor_desktop_staged}")
]==])
