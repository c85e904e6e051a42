# The WebView2 SDK: an unpacked Microsoft.Web.WebView2 package of exactly the
# version the program targets, named by KORVEX_WEBVIEW2_SDK_DIR. Gives the
# interface target korvex_webview2_sdk (its header, and for MinGW the interface
# ids and the EventToken.h name, generated from that header) and
# KORVEX_WEBVIEW2_LOADER, the SDK's own loader library.
set(KORVEX_WEBVIEW2_VERSION 1.0.3296.44)
set(KORVEX_WEBVIEW2_SDK_DIR "$ENV{KORVEX_WEBVIEW2_SDK_DIR}" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 ${KORVEX_WEBVIEW2_VERSION} package")
if(NOT KORVEX_WEBVIEW2_SDK_DIR)
  message(FATAL_ERROR
    "KORVEX_WEBVIEW2_SDK_DIR is not set: point it at an unpacked Microsoft.Web.WebView2 "
    "${KORVEX_WEBVIEW2_VERSION} package (see the README)")
endif()
get_filename_component(sdk ${KORVEX_WEBVIEW2_SDK_DIR} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(sdk_tool ${CMAKE_CURRENT_LIST_DIR}/webview2_sdk.py)
execute_process(COMMAND ${Python3_EXECUTABLE} ${sdk_tool} check ${sdk}
                RESULT_VARIABLE checked ERROR_VARIABLE problem ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "${problem}")
endif()

set(sdk_header ${sdk}/build/native/include/WebView2.h)
set(KORVEX_WEBVIEW2_LOADER ${sdk}/build/native/x64/WebView2Loader.dll)
set(KORVEX_WEBVIEW2_LICENSE ${sdk}/LICENSE.txt)
set(KORVEX_WEBVIEW2_SDK_ROOT ${sdk})
# The pinned digest, from the one place that keeps it, for the package step's own check.
file(STRINGS ${sdk_tool} pinned REGEX "^LOADER_SHA256 = \"[0-9a-f]+\"")
string(REGEX REPLACE ".*\"([0-9a-f]+)\".*" "\\1" KORVEX_WEBVIEW2_LOADER_SHA256 "${pinned}")
if(NOT KORVEX_WEBVIEW2_LOADER_SHA256 MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "no LOADER_SHA256 in ${sdk_tool}")
endif()
set(generated ${CMAKE_BINARY_DIR}/generated/webview2)
# The interfaces the stand-in implements, each with every method defaulted.
set(KORVEX_WEBVIEW2_STANDIN_INTERFACES
  ICoreWebView2Environment10 ICoreWebView2ControllerOptions ICoreWebView2Controller
  ICoreWebView2Settings9 ICoreWebView2_4 ICoreWebView2NewWindowRequestedEventArgs
  ICoreWebView2DownloadStartingEventArgs ICoreWebView2WebMessageReceivedEventArgs
  ICoreWebView2ProcessFailedEventArgs ICoreWebView2NavigationStartingEventArgs
  ICoreWebView2NavigationCompletedEventArgs ICoreWebView2Environment11
  ICoreWebView2ProcessFailedEventArgs3)
execute_process(COMMAND ${Python3_EXECUTABLE} ${sdk_tool} generate ${sdk_header} ${generated}
                        ${KORVEX_WEBVIEW2_STANDIN_INTERFACES}
                RESULT_VARIABLE made ERROR_VARIABLE problem ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "Generating the WebView2 bindings failed: ${problem}")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${sdk_tool} ${sdk_header} ${KORVEX_WEBVIEW2_LOADER})

add_library(korvex_webview2_sdk INTERFACE)
target_include_directories(korvex_webview2_sdk SYSTEM INTERFACE ${sdk}/build/native/include)
target_include_directories(korvex_webview2_sdk INTERFACE ${generated})
if(MINGW)
  target_include_directories(korvex_webview2_sdk SYSTEM INTERFACE ${generated}/mingw)
endif()
