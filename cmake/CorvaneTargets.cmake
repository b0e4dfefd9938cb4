# Warnings for our own code only; Qt and GoogleTest headers come in as system
# includes through their imported targets. They stop the build only where
# CORVANE_WERROR asks (the test and CI build), so that a newer compiler's new
# warnings never break a user's build.
function(corvane_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${CORVANE_WERROR}>:-Werror>)
  # GCC 12 warns falsely (-Wrestrict) on a literal added to a temporary
  # string once optimised with the package's hardening flags; it stays a
  # warning there rather than failing the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
  if(CORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(CORVANE_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# For programs only. TagLib builds and frees a few hundred small objects for
# every tag it reads; with glibc's allocator that was a quarter of a tag
# read, and mimalloc made the terminal run's whole warm pass about 30%
# shorter. Linking it replaces malloc for the whole process, Qt included;
# its operator new is replaced by one that throws as the standard one does
# (base/ThrowingOperatorNew.cpp).
function(corvane_program target)
  corvane_defaults(${target})
  if(CORVANE_LINK_MIMALLOC)
    # Needed whatever the linker's --as-needed makes of it: a program whose
    # own objects allocate nothing (the tag reader helper's main) would
    # otherwise lose it to the libraries after it.
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/base/ThrowingOperatorNew.cpp)
  endif()
endfunction()

function(corvane_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  corvane_defaults(${name})
endfunction()

# A GoogleTest executable whose cases CTest discovers one by one.
# Usage: corvane_gtest(name SOURCES a.cpp b.cpp LIBS lib1 lib2)
function(corvane_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  corvane_defaults(${name})
  target_compile_definitions(${name} PRIVATE CORVANE_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      # One variable only: discovery cuts the value at its first ";". The
      # sanitizers' settings are compiled in (tests/support/SanitizerDefaults.cpp).
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 120)
endfunction()

# Installs File (relative to the current source folder) compressed, as
# manual pages and Debian's changelog are expected: gzip -9 without a name
# or time stamp, so the same text always gives the same bytes. Building
# Owner also makes the compressed file, so building just the program is
# enough for installing it.
function(corvane_gzipped_install file destination owner)
  get_filename_component(name ${file} NAME)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${gzipped}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} DEPENDS ${gzipped})
  add_dependencies(${owner} ${target})
  install(FILES ${gzipped} DESTINATION ${destination})
endfunction()
