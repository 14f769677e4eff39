# Warnings as errors on our own targets only; dependencies come in as system headers.
function(tb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# tb_test(name SOURCES ... LIBS ... [LABELS ...])
function(tb_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tb_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tbcommon GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
