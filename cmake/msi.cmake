# Builds the per-machine MSI with wixl from cmake/korvexapp.wxs and a
# fragment of the staged package's files written here; then signs it and the
# runtime check it embeds, when the build signs (cmake/sign.cmake). The MSI
# only takes its final name once it is complete and, if signed, verified.
#   cmake -DSTAGING=folder -DVERSION=x.y.z -DOUTPUT=file.msi -DWORK=folder -DWIXL=path -DWXS=korvexapp.wxs
#         -DRUNTIME_CHECK=dll -DRUNTIME_MINIMUM=a.b.c.d -DSIGN_SCRIPT=sign.cmake -DBASE=build-folder
#         -DOSSLSIGNCODE=path -DOPENSSL=path -P cmake/msi.cmake
# The package build runs it (cmake/installers.cmake); the MSI tests run it too,
# for other versions and other files.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Windows Installer names: letters, digits, '_' and '.'; the path keeps them apart.
function(msi_id prefix path result)
  string(MAKE_C_IDENTIFIER "${path}" id)
  set(${result} "${prefix}_${id}" PARENT_SCOPE)
endfunction()

function(sign file)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DFILE=${file}" "-DBASE=${BASE}" "-DOSSLSIGNCODE=${OSSLSIGNCODE}"
                          "-DOPENSSL=${OPENSSL}" -P "${SIGN_SCRIPT}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}.building")
    message(FATAL_ERROR "${output}")
  endif()
endfunction()

# One component a file, each under its folder; the program's carries the
# Start-menu shortcut, as the per-user setup makes it (target, working folder, icon).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGING}" "${STAGING}/*")
list(SORT files)
set(folders "")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT folder STREQUAL "")
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES folders)
# The install folder's own files first ("." here).
set(size 0)
set(tree "")
set(refs "")
foreach(folder . ${folders})
  if(NOT folder STREQUAL ".")
    msi_id(Folder "${folder}" folder_id)
    get_filename_component(name "${folder}" NAME)
    string(APPEND tree "      <Directory Id=\"${folder_id}\" Name=\"${name}\">\n")
  endif()
  foreach(file IN LISTS files)
    get_filename_component(file_folder "${file}" DIRECTORY)
    if(file_folder STREQUAL "")
      set(file_folder .)
    endif()
    if(NOT file_folder STREQUAL folder)
      continue()
    endif()
    msi_id(File "${file}" file_id)
    msi_id(Part "${file}" component_id)
    get_filename_component(name "${file}" NAME)
    file(SIZE "${STAGING}/${file}" bytes)
    math(EXPR size "${size} + ${bytes}")
    string(APPEND tree "        <Component Id=\"${component_id}\" Guid=\"*\" Win64=\"yes\">\n"
                       "          <File Id=\"${file_id}\" Name=\"${name}\" Source=\"${file}\" KeyPath=\"yes\">\n")
    if(file STREQUAL "korvexapp.exe")
      # wixl leaves Advertise="no" unimplemented and makes a shortcut to the
      # feature (an advertised one) unless it is given its target.
      string(APPEND tree "            <Shortcut Id=\"StartMenuShortcut\" Directory=\"ProgramMenuFolder\" Name=\"Korvex\"\n"
                         "                      Target=\"[#${file_id}]\" WorkingDirectory=\"INSTALLDIR\"\n"
                         "                      Icon=\"korvexapp.ico\" IconIndex=\"0\"/>\n")
    endif()
    string(APPEND tree "          </File>\n        </Component>\n")
    string(APPEND refs "      <ComponentRef Id=\"${component_id}\"/>\n")
  endforeach()
  if(NOT folder STREQUAL ".")
    string(APPEND tree "      </Directory>\n")
  endif()
endforeach()
if(NOT "korvexapp.exe" IN_LIST files)
  message(FATAL_ERROR "no korvexapp.exe in ${STAGING}")
endif()
file(WRITE "${WORK}/files.wxs"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n  <Fragment>\n"
  "    <DirectoryRef Id=\"INSTALLDIR\">\n${tree}    </DirectoryRef>\n"
  "    <ComponentGroup Id=\"ProgramFiles\">\n${refs}    </ComponentGroup>\n"
  "  </Fragment>\n</Wix>\n")
math(EXPR size_kb "(${size} + 1023) / 1024")

# One ProductCode a version, always the same for it: the same version installed
# again is the installed product, never a second one.
string(UUID product_code NAMESPACE BDF8E79D-B0F3-4E77-8E04-E5539F73A9DC NAME "korvexapp ${VERSION}" TYPE SHA1 UPPER)

# The runtime check runs inside Windows Installer with its rights: signed as the program is.
configure_file("${RUNTIME_CHECK}" "${WORK}/runtime_check.dll" COPYONLY)
sign("${WORK}/runtime_check.dll")
# wixl finds a source only by a path relative to the folder it runs in.
file(RELATIVE_PATH runtime_check "${STAGING}" "${WORK}/runtime_check.dll")

file(REMOVE "${OUTPUT}" "${OUTPUT}.building")
execute_process(COMMAND "${WIXL}" --arch x64 -o "${OUTPUT}.building"
                        -D "Version=${VERSION}" -D "ProductCode=${product_code}"
                        -D "RuntimeCheck=${runtime_check}" -D "RuntimeMinimum=${RUNTIME_MINIMUM}"
                        -D "Icon=assets/app.ico" -D "SizeKb=${size_kb}"
                        "${WXS}" "${WORK}/files.wxs"
                WORKING_DIRECTORY "${STAGING}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# wixl warns of what it does not know or leaves unimplemented, and still makes
# a database: a warning is a failure here.
if(NOT result EQUAL 0 OR output MATCHES "WARNING|CRITICAL|rror|unimplemented")
  file(REMOVE "${OUTPUT}.building")
  message(FATAL_ERROR "wixl failed to build ${OUTPUT}:\n${output}")
endif()
sign("${OUTPUT}.building")
file(RENAME "${OUTPUT}.building" "${OUTPUT}")
