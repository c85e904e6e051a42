# Run by cmake/installers.cmake with the package's files staged: it writes
# the install and removal lists of those files and folders, then has makensis
# build korvexapp-<version>-win64-setup.exe from cmake/setup.nsi.
set(staging ${CPACK_TEMPORARY_DIRECTORY})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/setup)
file(MAKE_DIRECTORY ${work})

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staging} ${staging}/*)
list(SORT files)
set(install_list "")
set(remove_list "")
set(folder_list "")
set(each_file "")
set(each_folder "")
set(folders "")
set(size 0)
foreach(file IN LISTS files)
  get_filename_component(folder ${file} DIRECTORY)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(REPLACE "/" "\\" windows_file "${file}")
  if(folder STREQUAL "")
    string(APPEND install_list "SetOutPath \"$INSTDIR\"\n")
  else()
    string(APPEND install_list "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
    list(APPEND folders ${windows_folder})
  endif()
  string(APPEND install_list "File \"${staging}/${file}\"\n")
  # A file that stays stops the uninstall there (cmake/setup.nsi).
  string(APPEND remove_list "Delete \"$INSTDIR\\${windows_file}\"\nIfErrors files_left\n")
  file(SIZE ${staging}/${file} bytes)
  math(EXPR size "${size} + ${bytes}")
  # For the steps that set the files aside, put them back and check them.
  string(APPEND each_file "  !insertmacro \${op} \"${windows_file}\" ${bytes}\n")
endforeach()
# Deepest first; RMDir leaves a folder that holds anything of the user's.
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  string(APPEND folder_list "RMDir \"$INSTDIR\\${folder}\"\n")
  string(APPEND each_folder "  !insertmacro \${op} \"${folder}\"\n")
endforeach()
file(WRITE ${work}/files.nsh "${install_list}")
file(WRITE ${work}/unfiles.nsh "${remove_list}")
file(WRITE ${work}/unfolders.nsh "${folder_list}")
file(WRITE ${work}/each.nsh "!macro KORVEX_FOR_EACH_FILE op\n${each_file}!macroend\n"
                            "!macro KORVEX_FOR_EACH_FOLDER op\n${each_folder}!macroend\n")
math(EXPR size_kb "(${size} + 1023) / 1024")

set(output ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_KORVEX_SETUP_NAME}.exe)
set(defines
  -DVERSION=${CPACK_PACKAGE_VERSION} -DVERSION_QUAD=${CPACK_KORVEX_VERSION_QUAD} -DOUTFILE=${output}
  -DICON=${staging}/assets/app.ico -DPICTURE=${CPACK_KORVEX_SETUP_PICTURE}
  -DFILES=${work}/files.nsh -DUNFILES=${work}/unfiles.nsh
  -DUNFOLDERS=${work}/unfolders.nsh -DEACH=${work}/each.nsh -DSIZE_KB=${size_kb}
  -DRUNTIME_MINIMUM=${CPACK_KORVEX_RUNTIME_MINIMUM})

# The build's choice, or the one in the environment of this package build.
set(bootstrapper "${CPACK_KORVEX_WEBVIEW2_BOOTSTRAPPER}")
if(DEFINED ENV{KORVEX_WEBVIEW2_BOOTSTRAPPER})
  set(bootstrapper $ENV{KORVEX_WEBVIEW2_BOOTSTRAPPER})
endif()
if(NOT "${bootstrapper}" STREQUAL "")
  if(NOT EXISTS ${bootstrapper})
    message(FATAL_ERROR "KORVEX_WEBVIEW2_BOOTSTRAPPER: no file at ${bootstrapper}")
  endif()
  list(APPEND defines -DBOOTSTRAPPER=${bootstrapper})
endif()

if("$ENV{KORVEX_SIGNING_PFX}" STREQUAL "")
  message(STATUS "KORVEX_SIGNING_PFX is not set: korvexapp.exe, the uninstaller and the setup program are not signed")
else()
  # makensis runs this from cmake/, with %1 the file to sign; the script makes
  # a relative certificate path absolute from the build folder, not from there.
  list(APPEND defines
    "-DSIGN=\"${CMAKE_COMMAND}\" \"-DFILE=%1\" \"-DBASE=${CPACK_KORVEX_BUILD_DIR}\" \"-DOSSLSIGNCODE=${CPACK_KORVEX_OSSLSIGNCODE}\" \"-DOPENSSL=${CPACK_KORVEX_OPENSSL}\" -P \"${CPACK_KORVEX_SIGN_SCRIPT}\"")
endif()

execute_process(COMMAND ${CPACK_KORVEX_MAKENSIS} -V2 -WX ${defines} ${CPACK_KORVEX_SETUP_SCRIPT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # makensis leaves its output behind when a sign command fails: no unsigned copy stays.
  file(REMOVE ${output})
  message(FATAL_ERROR "makensis failed to build ${output}")
endif()
list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES ${output})
