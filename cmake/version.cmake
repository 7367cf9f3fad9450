# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Tolvex developers
# Generates <TolvexClient/tolvexclient_version.h> from the project version; the
# library's target installs it with the other public headers.
foreach(part MINOR PATCH)
  if(PROJECT_VERSION_${part} GREATER 255)
    message(FATAL_ERROR "TOLVEXCLIENT_VERSION has one byte for the ${part} version, not ${PROJECT_VERSION_${part}}")
  endif()
endforeach()
math(EXPR tolvex_version_number
  "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}")
# Six hexadecimal digits, 0xMMNNPP.
math(EXPR tolvex_version_number "${tolvex_version_number} + 0x1000000" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x1" "0x" TOLVEX_VERSION_HEX "${tolvex_version_number}")

set(TOLVEX_VERSION_HEADER ${PROJECT_BINARY_DIR}/include/TolvexClient/tolvexclient_version.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tolvexclient_version.h.in ${TOLVEX_VERSION_HEADER} @ONLY)
