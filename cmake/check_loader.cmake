# Run by the install step (and so by every package made from it) on the very
# loader it has just put in place: configuring checked the SDK's copy once,
# but a file changed since with its old time keeps the build from noticing.
#   cmake -DFILE=<installed WebView2Loader.dll> -DSHA256=<pinned digest> -DVERSION=<SDK version> -P check_loader.cmake
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} is missing: the loader was not installed")
endif()
file(SHA256 "${FILE}" digest)
if(NOT digest STREQUAL SHA256)
  message(FATAL_ERROR "${FILE} is not Microsoft's ${VERSION} loader: its SHA-256 is ${digest}, Microsoft's is ${SHA256}")
endif()
message(STATUS "loader checked: ${FILE} is Microsoft's ${VERSION} loader")
