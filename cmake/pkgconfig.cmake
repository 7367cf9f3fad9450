# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# tolvexclient.pc, for Qt 6 tolvexclient-qt6.pc. The prefix is the one the install runs
# with, so that `cmake --install build --prefix DIR` gets a file that names DIR; DESTDIR
# stays out of it, as a staging directory should. Directories given relative (the
# GNUInstallDirs defaults, lib/x86_64-linux-gnu under /usr included) are written under
# ${prefix}; absolute ones as they are.
function(tolvex_pc_dir var path)
  if(IS_ABSOLUTE "${path}")
    set(${var} "${path}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${path}" PARENT_SCOPE)
  endif()
endfunction()
tolvex_pc_dir(TOLVEX_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
# The directory that holds TolvexClient/: for Qt 6 the headers' folder of their own.
tolvex_pc_dir(TOLVEX_PC_INCLUDEDIR "${TOLVEX_INSTALL_INCLUDEDIR}")
set(TOLVEX_PC_PREFIX "@TOLVEX_PC_PREFIX@") # filled in at install time
set(tolvex_pc_template ${PROJECT_BINARY_DIR}/${TOLVEX_LIBRARY_NAME}.pc.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tolvexclient.pc.in ${tolvex_pc_template} @ONLY)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(tolvex_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(tolvex_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# Each install configures its own copy, so that installs of one build tree to two
# prefixes at once do not write each other's file.
install(CODE "
  string(RANDOM LENGTH 16 tolvex_pc_run)
  set(tolvex_pc_dir \"${PROJECT_BINARY_DIR}/pkgconfig-\${tolvex_pc_run}\")
  set(TOLVEX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${tolvex_pc_template}\" \"\${tolvex_pc_dir}/${TOLVEX_LIBRARY_NAME}.pc\" @ONLY)
  file(INSTALL \"\${tolvex_pc_dir}/${TOLVEX_LIBRARY_NAME}.pc\" DESTINATION \"${tolvex_pc_destination}\")
  file(REMOVE_RECURSE \"\${tolvex_pc_dir}\")")
