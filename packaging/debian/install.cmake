# The files of the Debian package, in the component "deb", which a plain `cmake --install` leaves out:
#   lib/quorprompter/            the executables, private to the app (the launcher finds the rest beside itself)
#   bin/quorprompter             a link to the launcher
#   share/applications, share/icons/hicolor, share/metainfo
# No bundle marker and no administrator installer: the package manager updates these files, never the app.
# scripts/package installs it with DESTDIR and the prefix /usr. Include after packaging/linux/install.cmake.

set(_quor_deb_args COMPONENT deb EXCLUDE_FROM_ALL)

install(TARGETS quorprompter quorprompter-host quorprompter-fetch RUNTIME DESTINATION lib/quorprompter
  ${_quor_deb_args})
install(CODE [==[
  set(_quor_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${_quor_bin}")
  file(CREATE_LINK ../lib/quorprompter/quorprompter "${_quor_bin}/quorprompter" SYMBOLIC)
]==] ${_quor_deb_args})

# The entry as written names the program on the PATH, which is where the package puts it.
install(FILES "${_quor_packaging}/${_quor_id}.desktop" DESTINATION share/applications ${_quor_deb_args})
_quor_install_desktop_data(${_quor_deb_args})
