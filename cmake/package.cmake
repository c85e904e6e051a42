# The package a user installs from: korvexapp.exe, the SDK's own loader with
# the licence notice its terms ask for beside it, and the icon file the program
# reads from its working directory. Never the stand-in.
#   cmake --build --preset win64 --target package
install(TARGETS korvexapp RUNTIME DESTINATION .)
install(FILES ${KORVEX_WEBVIEW2_LOADER} DESTINATION .)
install(FILES ${KORVEX_WEBVIEW2_LICENSE} DESTINATION . RENAME WebView2Loader-LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/assets/app.ico DESTINATION assets)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvexapp)
set(CPACK_PACKAGE_VENDOR Korvex)
set(CPACK_PACKAGE_FILE_NAME korvexapp-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
