# The packages a user installs from: the zip, and the setup program (when
# makensis is there). Both hold korvexapp.exe, the SDK's own loader with the
# licence notice its terms ask for beside it, and the icon file the program
# reads from its working directory. Never the stand-in.
#   cmake --build --preset win64 --target package
find_program(KORVEX_OSSLSIGNCODE osslsigncode)
install(TARGETS korvexapp RUNTIME DESTINATION .)
# After the strip that installing it does: a signature covers the final bytes.
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/korvexapp.exe
                              -DOSSLSIGNCODE=${KORVEX_OSSLSIGNCODE} -P ${PROJECT_SOURCE_DIR}/cmake/sign.cmake
                              COMMAND_ERROR_IS_FATAL ANY)")
# Microsoft's loader keeps Microsoft's signature: it is never signed here.
install(FILES ${KORVEX_WEBVIEW2_LOADER} DESTINATION .)
install(FILES ${KORVEX_WEBVIEW2_LICENSE} DESTINATION . RENAME WebView2Loader-LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/assets/app.ico DESTINATION assets)

find_program(KORVEX_MAKENSIS makensis)
set(KORVEX_WEBVIEW2_BOOTSTRAPPER "" CACHE FILEPATH
    "Microsoft's MicrosoftEdgeWebview2Setup.exe, for the setup program to run when no WebView2 runtime is found")

set(CPACK_GENERATOR ZIP)
if(KORVEX_MAKENSIS)
  list(APPEND CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/setup.cmake)
  set(CPACK_KORVEX_MAKENSIS ${KORVEX_MAKENSIS})
  set(CPACK_KORVEX_OSSLSIGNCODE ${KORVEX_OSSLSIGNCODE})
  set(CPACK_KORVEX_SETUP_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/setup.nsi)
  set(CPACK_KORVEX_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/sign.cmake)
  set(CPACK_KORVEX_SETUP_NAME korvexapp-${PROJECT_VERSION}-win64-setup)
  set(CPACK_KORVEX_WEBVIEW2_BOOTSTRAPPER ${KORVEX_WEBVIEW2_BOOTSTRAPPER})
else()
  message(STATUS "makensis not found: the package target makes the zip only (tools/setup installs nsis)")
endif()
set(CPACK_PACKAGE_NAME korvexapp)
set(CPACK_PACKAGE_VENDOR Korvex)
set(CPACK_PACKAGE_FILE_NAME korvexapp-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
