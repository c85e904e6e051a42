# The product's web host is a build setting; the start address is compiled in.
set(KORVEX_WEB_HOST "" CACHE STRING "Host (or host:port) of the Korvex web application")

set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
if(NOT KORVEX_WEB_HOST MATCHES "^${label}(\\.${label})*(:[0-9]+)?$")
  message(FATAL_ERROR
    "KORVEX_WEB_HOST must be set to the web application's host name or host:port "
    "(for example -DKORVEX_WEB_HOST=korvex.example); got \"${KORVEX_WEB_HOST}\"")
endif()
if(KORVEX_WEB_HOST MATCHES ":([0-9]+)$")
  if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
    message(FATAL_ERROR "KORVEX_WEB_HOST has a port outside 1..65535: \"${KORVEX_WEB_HOST}\"")
  endif()
endif()

set(KORVEX_START_ADDRESS "https://${KORVEX_WEB_HOST}/app#modeling")
configure_file(${CMAKE_CURRENT_LIST_DIR}/start_address.h.in
               ${CMAKE_BINARY_DIR}/generated/start_address.h @ONLY)
