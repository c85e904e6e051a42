# The packages a user installs from: the zip, the per-user setup program (when
# makensis is there) and the per-machine MSI (when wixl is). All hold korvexapp.exe, the SDK's own loader with the
# licence notice its terms ask for beside it, and the icon file the program
# reads from its working directory. Never the stand-in.
#   cmake --build --preset win64 --target package
find_program(KORVEX_OSSLSIGNCODE osslsigncode)
find_program(KORVEX_OPENSSL openssl)
set(KORVEX_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/sign.cmake)
install(TARGETS korvexapp RUNTIME DESTINATION .)
# After the strip that installing it does: a signature covers the final bytes.
# Every path is quoted: a source or build folder may have spaces in its name.
install(CODE "execute_process(COMMAND [==[${CMAKE_COMMAND}]==]
                              \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/korvexapp.exe\"
                              [==[-DBASE=${CMAKE_BINARY_DIR}]==] [==[-DOSSLSIGNCODE=${KORVEX_OSSLSIGNCODE}]==]
                              [==[-DOPENSSL=${KORVEX_OPENSSL}]==] -P [==[${KORVEX_SIGN_SCRIPT}]==]
                              COMMAND_ERROR_IS_FATAL ANY)")
# Microsoft's loader keeps Microsoft's signature: it is never signed here.
install(FILES ${KORVEX_WEBVIEW2_LOADER} DESTINATION .)
install(FILES ${KORVEX_WEBVIEW2_LICENSE} DESTINATION . RENAME WebView2Loader-LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/assets/app.ico DESTINATION assets)

find_program(KORVEX_MAKENSIS makensis)
find_program(KORVEX_WIXL wixl)
if(KORVEX_WIXL)
  # The MSI's runtime check (cmake/msi.cmake embeds it), a DLL that Windows Installer loads.
  add_library(korvex_msi_runtime_check MODULE ${PROJECT_SOURCE_DIR}/cmake/msi_runtime_check.cpp)
  target_link_libraries(korvex_msi_runtime_check PRIVATE msi)
  if(NOT MSVC)
    target_link_options(korvex_msi_runtime_check PRIVATE -s)
  endif()
  korvex_warnings(korvex_msi_runtime_check)
  set_target_properties(korvex_msi_runtime_check PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  set(CPACK_KORVEX_MSI_RUNTIME_CHECK ${CMAKE_BINARY_DIR}/korvex_msi_runtime_check.dll)
  set(CPACK_KORVEX_WIXL ${KORVEX_WIXL})
else()
  message(STATUS "wixl not found: the package target makes no MSI (tools/setup installs wixl)")
endif()
set(KORVEX_WEBVIEW2_BOOTSTRAPPER "" CACHE FILEPATH
    "Microsoft's MicrosoftEdgeWebview2Setup.exe, for the setup program to run when no WebView2 Runtime is found")

# The picture on setup's first and last pages, drawn from the mark as the icon is.
set(KORVEX_SETUP_PICTURE ${CMAKE_BINARY_DIR}/setup-picture.bmp)
add_custom_command(OUTPUT ${KORVEX_SETUP_PICTURE}
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/setup_picture.py ${KORVEX_SETUP_PICTURE}
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/setup_picture.py ${PROJECT_SOURCE_DIR}/assets/make_icon.py
                   COMMENT "Drawing the setup program's picture")
add_custom_target(korvex_setup_picture ALL DEPENDS ${KORVEX_SETUP_PICTURE})

# The oldest runtime the program accepts: setup and the MSI call an older one none at all.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/browser/control/web_view_values.h minimum
     REGEX "target_browser_version\\[\\] = L\"[0-9.]+\"")
string(REGEX REPLACE ".*L\"([0-9.]+)\".*" "\\1" CPACK_KORVEX_RUNTIME_MINIMUM "${minimum}")
if(NOT CPACK_KORVEX_RUNTIME_MINIMUM MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no target_browser_version in src/browser/control/web_view_values.h")
endif()
set(CPACK_GENERATOR ZIP)
if(KORVEX_MAKENSIS OR KORVEX_WIXL)
  list(APPEND CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/installers.cmake)
endif()
if(KORVEX_MAKENSIS)
  set(CPACK_KORVEX_MAKENSIS ${KORVEX_MAKENSIS})
  set(CPACK_KORVEX_SETUP_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/setup.nsi)
  set(CPACK_KORVEX_SETUP_NAME korvexapp-${PROJECT_VERSION}-win64-setup)
  set(CPACK_KORVEX_SETUP_PICTURE ${KORVEX_SETUP_PICTURE})
  set(CPACK_KORVEX_WEBVIEW2_BOOTSTRAPPER ${KORVEX_WEBVIEW2_BOOTSTRAPPER})
  # Windows' four-part form of the project's version, for the version blocks.
  set(CPACK_KORVEX_VERSION_QUAD ${KORVEX_VERSION_QUAD})
else()
  message(STATUS "makensis not found: the package target makes no setup program (tools/setup installs nsis)")
endif()
set(CPACK_KORVEX_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_KORVEX_OSSLSIGNCODE ${KORVEX_OSSLSIGNCODE})
set(CPACK_KORVEX_OPENSSL ${KORVEX_OPENSSL})
set(CPACK_KORVEX_SIGN_SCRIPT ${KORVEX_SIGN_SCRIPT})
# Once the packages are made: every file signed in them must verify.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/check_signatures.cmake)
set(CPACK_PACKAGE_NAME korvexapp)
set(CPACK_PACKAGE_VENDOR Korvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME korvexapp-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
