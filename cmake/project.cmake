# Staging of the installed layout and the helpers every subsystem's CMakeLists uses.
#
#   <stage>/Tavimeroka/   the programs, the web host library, chrome/, apppages/
#   <stage>/bin/          the outside DLLs (UI engine, maker DLLs)
#   <stage>/themes/       skins

set(TAV_STAGE_ROOT ${CMAKE_BINARY_DIR}/stage)
set(TAV_STAGE_PROGRAM ${TAV_STAGE_ROOT}/Tavimeroka)
set(TAV_STAGE_BIN ${TAV_STAGE_ROOT}/bin)
set(TAV_STAGE_THEMES ${TAV_STAGE_ROOT}/themes)
file(MAKE_DIRECTORY ${TAV_STAGE_PROGRAM} ${TAV_STAGE_BIN} ${TAV_STAGE_THEMES})

# tav_staged_by(<target> ...): the targets that write files of the installed layout. The target
# staged_product (added once every folder is read) builds all of them: every file the staged
# programs load, and nothing of the tests.
function(tav_staged_by)
  set_property(GLOBAL APPEND PROPERTY TAV_STAGED_TARGETS ${ARGN})
endfunction()

# tav_stage(<target> PROGRAM|BIN): puts a program or DLL where the installed layout has it. The
# staged file carries no debug information or symbols (they would be read at every start, and hashed
# by every signature check); that goes to <build>/debug/<file>.debug, which the file names.
set(TAV_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug)
file(MAKE_DIRECTORY ${TAV_DEBUG_DIR})
function(tav_stage target where)
  tav_staged_by(${target})
  if(where STREQUAL "PROGRAM")
    set(dir ${TAV_STAGE_PROGRAM})
  elseif(where STREQUAL "BIN")
    set(dir ${TAV_STAGE_BIN})
  else()
    message(FATAL_ERROR "tav_stage: PROGRAM or BIN, not ${where}")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
    PREFIX "")
  # Runs before the signing steps, which are added after this one.
  set(debug_file ${TAV_DEBUG_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_file}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug_file} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# tav_dll(<target> DEF <file.def> SOURCES ...): a DLL whose exports are named by a .def file, so
# that the i686 build exports undecorated stdcall names.
function(tav_dll target)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES} ${ARG_DEF})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  if(ARG_DEF)
    # The .def file names the exports; the stdcall aliases without decoration are kept.
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
  endif()
endfunction()

# tav_add_test(<name> SOURCES ... [LIBS ...] [USES_PROFILE | OWN_PREFIX]): a GoogleTest program
# with the shared test main (watchdog, peer roles), built and run by ctest under Wine where tests
# run (the win64 build). USES_PROFILE: the program changes the product's per-user folder or
# registry keys (HKCU and HKLM), the clipboard, or what every process of a prefix reads (the
# screen's DPI), or runs the main program; OWN_PREFIX says the same. Such a program runs in a Wine
# prefix and on a display of its own, so that it runs beside every other test program.
# FENCED_DRIVES "<letter>:<type> ...": a prefix of its own whose only drives are its C: and the
# named ones, fresh temporary folders of those Wine drive types, for tests that scan the machine's
# drives (tests/wine/run.in). COST <seconds>: about how long a long-running program takes beside
# the others; ctest starts the costliest first, which it otherwise does only once a run in this
# build folder has recorded the times (a fresh clone starts them in the order they were added).
function(tav_add_test name)
  cmake_parse_arguments(ARG "USES_PROFILE;OWN_PREFIX" "FENCED_DRIVES;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tav_test_support ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TAV_RUN_TESTS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    # The runner counts a run as passed only with GoogleTest's closing line (tests/wine/run.in).
    set(environment "TAV_WINE_GTEST=1")
    if(ARG_FENCED_DRIVES)
      list(APPEND environment "TAV_WINE_PREFIX_NAME=${name}" "TAV_WINE_FENCED_DRIVES=${ARG_FENCED_DRIVES}")
    elseif(ARG_USES_PROFILE OR ARG_OWN_PREFIX)
      list(APPEND environment "TAV_WINE_PREFIX_NAME=${name}")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

# tav_system_library(<name> <dll> <function>@<argument bytes> ...): the interface target
# tav_sys_<name> links the import library <name> of dll; a program whose TAV_DELAY_LOAD property
# lists <name> gets a delay-import library of the listed functions in its place, so that dll is
# loaded (and its start-up code run) at the first call of one of them rather than at the program's
# start. A function that is not listed fails that program's link. The argument bytes give the i686
# stdcall decoration; x86_64 has none.
function(tav_system_library name dll)
  set(folder ${CMAKE_BINARY_DIR}/delayimp)
  set(def ${folder}/${name}.def)
  set(lib ${folder}/lib${name}_delay.a)
  set(exports "")
  foreach(function ${ARGN})
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      string(REGEX REPLACE "@[0-9]+$" "" function ${function})
    endif()
    string(APPEND exports "${function}\n")
  endforeach()
  file(WRITE ${def}.in "LIBRARY ${dll}\nEXPORTS\n${exports}")
  configure_file(${def}.in ${def} COPYONLY)
  if(NOT EXISTS ${lib} OR ${def} IS_NEWER_THAN ${lib})
    string(REGEX REPLACE "-gcc(-posix)?$" "-dlltool" dlltool ${CMAKE_C_COMPILER})
    execute_process(COMMAND ${dlltool} --kill-at --input-def ${def} --dllname ${dll} --output-delaylib ${lib}
      RESULT_VARIABLE failed ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "delay-import library of ${dll}: ${output}")
    endif()
  endif()
  add_library(tav_sys_${name} INTERFACE)
  target_link_libraries(tav_sys_${name} INTERFACE
    "$<IF:$<IN_LIST:${name},$<TARGET_PROPERTY:TAV_DELAY_LOAD>>,${lib},${name}>")
endfunction()

# System DLLs that a program may load late: what the main program needs only after its window is
# painted.
tav_system_library(comctl32 comctl32.dll InitCommonControlsEx@4)
tav_system_library(wininet wininet.dll InternetCrackUrlW@16)
tav_system_library(iphlpapi iphlpapi.dll GetAdaptersInfo@8)
tav_system_library(netapi32 netapi32.dll Netbios@4)
# What the crypto library calls of it: the certificate store of its store loader, which a start
# does not use.
tav_system_library(crypt32 crypt32.dll CertCloseStore@8 CertDuplicateCertificateContext@4
  CertEnumCertificatesInStore@8 CertFindCertificateInStore@24 CertFreeCertificateContext@4
  CertGetCertificateContextProperty@16 CertOpenStore@20)
