# CPack's External generator runs this with the package's files staged: it
# makes the per-user setup program (makensis) and the per-machine MSI (wixl),
# each when its tool was found.
set(CPACK_EXTERNAL_BUILT_PACKAGES "")
if(CPACK_KORVEX_MAKENSIS)
  include(${CMAKE_CURRENT_LIST_DIR}/setup.cmake)
endif()
if(CPACK_KORVEX_WIXL)
  set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DSTAGING=${CPACK_TEMPORARY_DIRECTORY}"
                          "-DVERSION=${CPACK_PACKAGE_VERSION}" "-DOUTPUT=${msi}"
                          "-DWORK=${CPACK_TOPLEVEL_DIRECTORY}/msi" "-DWIXL=${CPACK_KORVEX_WIXL}"
                          "-DWXS=${CMAKE_CURRENT_LIST_DIR}/korvexapp.wxs"
                          "-DRUNTIME_CHECK=${CPACK_KORVEX_MSI_RUNTIME_CHECK}"
                          "-DRUNTIME_MINIMUM=${CPACK_KORVEX_RUNTIME_MINIMUM}"
                          "-DSIGN_SCRIPT=${CPACK_KORVEX_SIGN_SCRIPT}" "-DBASE=${CPACK_KORVEX_BUILD_DIR}"
                          "-DOSSLSIGNCODE=${CPACK_KORVEX_OSSLSIGNCODE}" "-DOPENSSL=${CPACK_KORVEX_OPENSSL}"
                          -P ${CMAKE_CURRENT_LIST_DIR}/msi.cmake
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the MSI could not be built")
  endif()
  list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
endif()
