# Imported targets for the static libraries deps/build.sh builds into DEPS_PREFIX:
#   deps::zlib  deps::minizip  deps::tinyxml  deps::jsoncpp  deps::crypto  deps::curl  deps::zydis
# Headers: <zlib.h>, <minizip/unzip.h>, <tinyxml.h>, <json/json.h>, <openssl/...>, <curl/curl.h>,
# <Zydis/Zydis.h> (the decoder only: no encoder, no formatter).
include_guard(GLOBAL)

if(NOT DEPS_PREFIX)
  message(FATAL_ERROR
    "DEPS_PREFIX is not set. Build the dependencies with 'deps/build.sh <triplet>' and pass the "
    "folder it prints last as -DDEPS_PREFIX=<folder>.")
endif()
if(NOT EXISTS "${DEPS_PREFIX}/.complete")
  message(FATAL_ERROR
    "DEPS_PREFIX (${DEPS_PREFIX}) is not a complete build of deps/build.sh: run it again and use "
    "the folder it prints last.")
endif()

# _tav_dep(<name> <library file> [LINK ...] [DEFINE ...])
function(_tav_dep name file)
  cmake_parse_arguments(ARG "" "" "LINK;DEFINE" ${ARGN})
  set(location "${DEPS_PREFIX}/lib/${file}")
  if(NOT EXISTS "${location}")
    message(FATAL_ERROR "DEPS_PREFIX (${DEPS_PREFIX}) lacks lib/${file}: run deps/build.sh again.")
  endif()
  add_library(deps::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(deps::${name} PROPERTIES
    IMPORTED_LOCATION "${location}"
    INTERFACE_INCLUDE_DIRECTORIES "${DEPS_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES "${ARG_LINK}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINE}")
endfunction()

_tav_dep(zlib libz.a)
_tav_dep(minizip libminizip.a LINK deps::zlib)
_tav_dep(tinyxml libtinyxml.a DEFINE TIXML_USE_STL)
_tav_dep(jsoncpp libjsoncpp.a)
_tav_dep(crypto libcrypto.a LINK ws2_32 gdi32 tav_sys_crypt32 advapi32 user32)
_tav_dep(curl libcurl.a DEFINE CURL_STATICLIB LINK deps::zlib ws2_32 bcrypt advapi32 tav_sys_crypt32)
_tav_dep(zydis libzydis.a
  DEFINE ZYDIS_STATIC_BUILD ZYCORE_STATIC_BUILD ZYDIS_DISABLE_ENCODER ZYDIS_DISABLE_FORMATTER)
