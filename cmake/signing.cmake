# The build's signing keys and the signing of built files. The program's own verifier is built
# with the public parts of these keys (core/verifier), and the maker stand-ins are signed with them,
# so this comes before any directory that signs. TAV_SIGNATURE_KEYS names a key file of the
# signing tool; without one the build generates test keys, which the tests and the signing of test
# files use.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TAV_SIGNATURE_KEYS "" CACHE FILEPATH "Key file the signature verifier is built with (empty: generated test keys)")
set(tav_signer ${CMAKE_SOURCE_DIR}/tests/support/pe_signer/pe_signer.py)
set(tav_test_keys ${CMAKE_BINARY_DIR}/signing/test_keys.json)
add_custom_command(OUTPUT ${tav_test_keys}
  COMMAND ${Python3_EXECUTABLE} ${tav_signer} keygen ${tav_test_keys}
  COMMENT "Generating the signing test keys")
if(TAV_SIGNATURE_KEYS)
  set(tav_build_keys ${TAV_SIGNATURE_KEYS})
else()
  set(tav_build_keys ${tav_test_keys})
endif()
# Whatever signs or reads the keys depends on this target.
add_custom_target(tav_signing_keys DEPENDS ${tav_build_keys})

# tav_sign_pe(<target> FORM entry|tail|legacy [FORMAT n]): signs a built program or DLL in place
# with the build's keys (test keys by default).
function(tav_sign_pe target)
  cmake_parse_arguments(ARG "" "FORM;FORMAT" "" ${ARGN})
  if(NOT ARG_FORM)
    set(ARG_FORM entry)
  endif()
  if(NOT ARG_FORMAT)
    set(ARG_FORMAT 2)
  endif()
  add_dependencies(${target} tav_signing_keys)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${tav_signer} sign ${tav_build_keys} $<TARGET_FILE:${target}>
            $<TARGET_FILE:${target}> --form ${ARG_FORM} --format ${ARG_FORMAT}
    VERBATIM)
endfunction()
