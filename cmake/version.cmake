# The project's version, in Windows' four-part form too, for the version block
# of the executable (resources/) and of the setup program (cmake/setup.nsi).
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(PROJECT_VERSION_${part} 0)
  endif()
endforeach()
set(KORVEX_VERSION_QUAD
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK})
set(KORVEX_VERSION_COMMAS
    ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK})
configure_file(${PROJECT_SOURCE_DIR}/resources/version.h.in ${CMAKE_BINARY_DIR}/generated/version/korvex_version.h
               @ONLY)
# src/ compiles the resource script; it finds the generated header here.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/resources/korvexapp.rc DIRECTORY ${PROJECT_SOURCE_DIR}/src
             APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated/version)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/resources/korvexapp.rc DIRECTORY ${PROJECT_SOURCE_DIR}/src
             APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/version/korvex_version.h)
