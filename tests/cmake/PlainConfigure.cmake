# Configures SOURCE into WORK as someone would who gives no options at all, and fails unless the
# cache it leaves has the test seams off. Run by ctest: cmake -DSOURCE=... -DWORK=... -P this file.
if(NOT SOURCE OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source folder> -DWORK=<new folder> -P PlainConfigure.cmake")
endif()
file(REMOVE_RECURSE "${WORK}")
# A new folder and no option: only the project's own defaults decide.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}"
                RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "a plain configure failed (${configured}):\n${output}")
endif()
load_cache("${WORK}" READ_WITH_PREFIX plain_ TB_TEST_SEAMS)
if(NOT DEFINED plain_TB_TEST_SEAMS)
  message(FATAL_ERROR "the cache of a plain configure holds no TB_TEST_SEAMS")
endif()
if(plain_TB_TEST_SEAMS)
  message(FATAL_ERROR "a plain configure has TB_TEST_SEAMS=${plain_TB_TEST_SEAMS}")
endif()
message(STATUS "a plain configure has TB_TEST_SEAMS=${plain_TB_TEST_SEAMS}")
file(REMOVE_RECURSE "${WORK}")
