# Signs one file in place with osslsigncode (Authenticode, SHA-256) when
# KORVEX_SIGNING_PFX names a PKCS#12 file in the environment of the package
# build; KORVEX_SIGNING_PASSWORD unlocks it, KORVEX_SIGNING_TIMESTAMP_URL adds
# an RFC 3161 timestamp. Without the PFX it does nothing.
#   cmake -DFILE=path [-DOSSLSIGNCODE=path] -P cmake/sign.cmake
if(NOT DEFINED ENV{KORVEX_SIGNING_PFX} OR "$ENV{KORVEX_SIGNING_PFX}" STREQUAL "")
  return()
endif()
if(NOT OSSLSIGNCODE)
  find_program(OSSLSIGNCODE_ON_PATH osslsigncode)
  set(OSSLSIGNCODE ${OSSLSIGNCODE_ON_PATH})
endif()
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "KORVEX_SIGNING_PFX is set but osslsigncode is not installed (tools/setup installs it)")
endif()

# The password goes through a file of the signer's own, not the command line
# other users can read.
set(password_file ${FILE}.password)
file(WRITE ${password_file} "$ENV{KORVEX_SIGNING_PASSWORD}")
file(CHMOD ${password_file} PERMISSIONS OWNER_READ OWNER_WRITE)
set(timestamp)
if(NOT "$ENV{KORVEX_SIGNING_TIMESTAMP_URL}" STREQUAL "")
  set(timestamp -ts "$ENV{KORVEX_SIGNING_TIMESTAMP_URL}")
endif()
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -pkcs12 $ENV{KORVEX_SIGNING_PFX} -readpass ${password_file} -h sha256
          -n Korvex ${timestamp} -in ${FILE} -out ${FILE}.signed
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE ${password_file})
if(NOT result EQUAL 0)
  file(REMOVE ${FILE}.signed)
  message(FATAL_ERROR "signing ${FILE} failed:\n${output}")
endif()
file(RENAME ${FILE}.signed ${FILE})
