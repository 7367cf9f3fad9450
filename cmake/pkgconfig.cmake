# tolvexclient.pc. The prefix is the one the install runs with, so that
# `cmake --install build --prefix DIR` gets a file that names DIR; DESTDIR stays out
# of it, as a staging directory should. Directories given relative (the
# GNUInstallDirs defaults, lib/x86_64-linux-gnu under /usr included) are written
# under ${prefix}; absolute ones as they are.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TOLVEX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TOLVEX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(TOLVEX_PC_PREFIX "@TOLVEX_PC_PREFIX@") # filled in at install time
configure_file(${CMAKE_CURRENT_LIST_DIR}/tolvexclient.pc.in ${PROJECT_BINARY_DIR}/tolvexclient.pc.in @ONLY)

install(CODE "
  set(TOLVEX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/tolvexclient.pc.in\" \"${PROJECT_BINARY_DIR}/tolvexclient.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/tolvexclient.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
