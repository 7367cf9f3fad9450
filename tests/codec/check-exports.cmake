# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# cmake -DNM=... -DLIBRARY=... -DSYMBOLS=... [-DQT_MAJOR_VERSION=6] -P check-exports.cmake
# Fails when a symbol listed in SYMBOLS is not a defined dynamic symbol of LIBRARY.
cmake_minimum_required(VERSION 3.16)

execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
  OUTPUT_VARIABLE exported RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
# "<address> <type> <name>" lines to "\n<name>\n" entries, matched as whole lines.
string(REGEX REPLACE "(^|\n)[0-9a-fA-F]* *[A-Za-z] " "\\1" exported "${exported}")
set(exported "\n${exported}\n")

file(STRINGS ${SYMBOLS} wanted)
set(missing "")
foreach(symbol IN LISTS wanted)
  if(symbol STREQUAL "" OR symbol MATCHES "^#")
    continue()
  endif()
  # Qt 6's QStringList is another name of QList<QString>, and nm says so.
  if(QT_MAJOR_VERSION EQUAL 6)
    string(REPLACE "QStringList" "QList<QString>" symbol "${symbol}")
  endif()
  string(FIND "${exported}" "\n${symbol}\n" index)
  if(index EQUAL -1)
    string(APPEND missing "\n  ${symbol}")
  endif()
endforeach()
if(NOT missing STREQUAL "")
  message(FATAL_ERROR "not exported by ${LIBRARY}:${missing}")
endif()
