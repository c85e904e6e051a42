# Signs one file in place with osslsigncode (Authenticode, SHA-256) when
# KORVEX_SIGNING_PFX names a PKCS#12 file in the environment of the package
# build, then checks that the file now carries a valid signature by that very
# certificate; KORVEX_SIGNING_PASSWORD unlocks it, KORVEX_SIGNING_TIMESTAMP_URL
# adds an RFC 3161 timestamp. A relative PFX path is taken from BASE (the build
# folder). Without the PFX it does nothing. Every failure is fatal: a package
# build never goes on with a file left unsigned.
#   cmake -DFILE=path -DBASE=folder -DOSSLSIGNCODE=path -DOPENSSL=path [-DVERIFY_ONLY=ON] -P cmake/sign.cmake
# VERIFY_ONLY checks FILE's signature without signing it: how the package
# build checks the finished artefacts.
if("$ENV{KORVEX_SIGNING_PFX}" STREQUAL "")
  return()
endif()
foreach(tool OSSLSIGNCODE OPENSSL)
  if(NOT ${tool})
    string(TOLOWER ${tool} name)
    message(FATAL_ERROR "KORVEX_SIGNING_PFX is set but ${name} is not installed (tools/setup installs it)")
  endif()
endforeach()
# makensis runs its sign commands from the script's folder, not the build's.
get_filename_component(pfx "$ENV{KORVEX_SIGNING_PFX}" ABSOLUTE BASE_DIR "${BASE}")
if(NOT EXISTS "${pfx}" OR IS_DIRECTORY "${pfx}")
  message(FATAL_ERROR "KORVEX_SIGNING_PFX: no file at ${pfx}")
endif()

# The password reaches the tools through a pipe: never a file, never a command
# line that other users can read.
if(CMAKE_HOST_WIN32)
  set(password_source powershell -NoProfile -Command "[Console]::Out.Write($env:KORVEX_SIGNING_PASSWORD)")
else()
  set(password_source sh -c [[printf '%s' "$KORVEX_SIGNING_PASSWORD"]])
endif()

# Runs a tool with the password on its standard input; fatal unless it exits with 0.
function(with_password what)
  execute_process(COMMAND ${password_source} COMMAND ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${output}")
  endif()
endfunction()

if(NOT VERIFY_ONLY)
  set(timestamp)
  if(NOT "$ENV{KORVEX_SIGNING_TIMESTAMP_URL}" STREQUAL "")
    set(timestamp -ts "$ENV{KORVEX_SIGNING_TIMESTAMP_URL}")
  endif()
  file(REMOVE "${FILE}.signed")
  with_password("signing ${FILE}" "${OSSLSIGNCODE}" sign -pkcs12 "${pfx}" -readpass - -h sha256 -n Korvex
                ${timestamp} -in "${FILE}" -out "${FILE}.signed")
  file(RENAME "${FILE}.signed" "${FILE}")
endif()

# Trusted for the check: the certificates in the PFX (a self-signed one is its
# own root) and the system's roots; required: the PFX's own signing certificate.
set(trust "${FILE}.trust.pem")
with_password("reading the certificates of ${pfx}"
              "${OPENSSL}" pkcs12 -in "${pfx}" -nokeys -passin stdin -out "${trust}")
with_password("reading the signing certificate of ${pfx}"
              "${OPENSSL}" pkcs12 -in "${pfx}" -nokeys -clcerts -passin stdin -out "${FILE}.leaf.pem")
execute_process(COMMAND "${OPENSSL}" x509 -in "${FILE}.leaf.pem" -outform DER -out "${FILE}.leaf.der"
                COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${FILE}.leaf.der" leaf)
file(REMOVE "${FILE}.leaf.pem" "${FILE}.leaf.der")
foreach(roots /etc/ssl/certs/ca-certificates.crt /etc/pki/tls/certs/ca-bundle.crt)
  if(EXISTS ${roots})
    file(READ ${roots} text)
    file(APPEND "${trust}" "${text}")
    break()
  endif()
endforeach()
execute_process(COMMAND "${OSSLSIGNCODE}" verify -CAfile "${trust}" -require-leaf-hash sha256:${leaf}
                        -in "${FILE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE "${trust}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the signature of ${FILE} does not verify:\n${output}")
endif()
