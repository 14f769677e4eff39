# Warnings as errors on our own targets only; dependencies come in as system headers.
function(tb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Every test case has a time limit, so that a hang fails the case that hangs (and names it) rather
# than holding the whole run for ctest's default 1,500 s. The limits are generous: a case that
# reaches one is stuck, not slow. The sanitizers slow code down (AddressSanitizer 2-5 times,
# ThreadSanitizer 5-15 times), so their builds multiply every limit.
set(TB_TEST_TIMEOUT 120 CACHE STRING "Time limit of one test case in seconds, before the sanitizer factor")
if(TB_SANITIZE STREQUAL "address")
  set(tb_timeout_factor 5)
elseif(TB_SANITIZE STREQUAL "thread")
  set(tb_timeout_factor 8)
else()
  set(tb_timeout_factor 1)
endif()

# The threaded tests: those whose labels hold "threads". The ThreadSanitizer build builds just
# these (this target) and defines no other test, so that its stage runs every case it defines: a
# threaded test whose program was not built is a case that fails ("<target>_NOT_BUILT"), never one
# that a label filter passes over.
add_custom_target(tb_threaded_tests)
if(TB_SANITIZE STREQUAL "thread")
  set(tb_threads_only TRUE)
else()
  set(tb_threads_only FALSE)
endif()

# tb_test(name SOURCES ... LIBS ... [LABELS label] [TIMEOUT seconds]
#         [PROCESSORS n] [RESOURCE_LOCK name] [HEAVY gtest-filter])
# TIMEOUT replaces TB_TEST_TIMEOUT for the cases of this target that need longer (still multiplied
# in a sanitizer build). PROCESSORS and RESOURCE_LOCK are for cases that keep several cores busy
# or must not share the machine with their like: `ctest -j` counts PROCESSORS against its job
# count and never runs two cases holding the same lock at once, so that it does not starve them.
# They go to the cases that HEAVY selects (a --gtest_filter pattern), or to every case without it.
function(tb_test name)
  cmake_parse_arguments(T "" "LABELS;TIMEOUT;PROCESSORS;RESOURCE_LOCK;HEAVY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tb_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tbsupport tbcommon GTest::gtest_main GTest::gmock)
  if(T_LABELS STREQUAL "threads")
    add_dependencies(tb_threaded_tests ${name})
  elseif(tb_threads_only)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TB_TEST_TIMEOUT})
  endif()
  math(EXPR timeout "${T_TIMEOUT} * ${tb_timeout_factor}")
  # One value each: a list would run into the next property's name.
  set(properties TIMEOUT ${timeout})
  if(T_LABELS)
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  set(heavy)
  if(T_PROCESSORS)
    list(APPEND heavy PROCESSORS ${T_PROCESSORS})
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND heavy RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_HEAVY)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_HEAVY}" PROPERTIES ${properties})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_HEAVY}" PROPERTIES ${properties} ${heavy})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties} ${heavy})
  endif()
endfunction()
