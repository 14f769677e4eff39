# Configures SOURCE as someone would who gives no options at all, into a new folder of its own
# below PARENT, and fails unless the cache it leaves has the test seams off. The folder is removed
# whatever the outcome. Run by ctest: cmake -DSOURCE=... -DPARENT=... -P this file.
if(NOT SOURCE OR NOT PARENT)
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source folder> -DPARENT=<folder for the work folder> -P PlainConfigure.cmake")
endif()
execute_process(COMMAND mktemp -d "${PARENT}/tb-plain-configure-XXXXXX"
                RESULT_VARIABLE made OUTPUT_VARIABLE WORK ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT made EQUAL 0 OR WORK STREQUAL "")
  message(FATAL_ERROR "no work folder below ${PARENT}: ${why}")
endif()

# A new folder and no option: only the project's own defaults decide.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}"
                RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(failure "")
if(NOT configured EQUAL 0)
  set(failure "a plain configure failed (${configured}):\n${output}")
else()
  load_cache("${WORK}" READ_WITH_PREFIX plain_ TB_TEST_SEAMS)
  if(NOT DEFINED plain_TB_TEST_SEAMS)
    set(failure "the cache of a plain configure holds no TB_TEST_SEAMS")
  elseif(plain_TB_TEST_SEAMS)
    set(failure "a plain configure has TB_TEST_SEAMS=${plain_TB_TEST_SEAMS}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
message(STATUS "a plain configure has TB_TEST_SEAMS=${plain_TB_TEST_SEAMS}")
