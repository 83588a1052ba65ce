# CTest helpers for tests that need the test BMC; include() this from any CMakeLists.txt.
include_guard(GLOBAL)

# torq_testbmc_test(NAME name COMMAND prog args... [TIMEOUT s] [LABELS ...] [START_ARGS ...])
# One CTest test with its own simulator (plugin loaded): the command runs with TESTBMC_*
# in its environment; @ADDR@, @ADDR2@, @DIR@ and @IPMIDEV@ in its arguments are replaced.
# START_ARGS go to "testbmc.py run" (e.g. --device-id 0x13).
function(torq_testbmc_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;START_ARGS" ${ARGN})
  set(testbmc ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/testbmc.py)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND python3 ${testbmc} run ${CMAKE_CURRENT_BINARY_DIR}/testbmc-${T_NAME}
            --plugin $<TARGET_FILE:testbmc_plugin> ${T_START_ARGS} -- ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "testbmc;${T_LABELS}")
endfunction()

# torq_testbmc_fixture(NAME name [START_ARGS ...])
# A simulator shared by several tests: adds the tests name_start and name_stop as CTest
# fixture "name" (FIXTURES_SETUP/CLEANUP). Tests that set FIXTURES_REQUIRED name read its
# address and ports from ${CMAKE_CURRENT_BINARY_DIR}/testbmc-name/testbmc.env, which the
# variable TORQ_TESTBMC_ENV_<name> names.
function(torq_testbmc_fixture)
  cmake_parse_arguments(T "" "NAME" "START_ARGS" ${ARGN})
  set(testbmc ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/testbmc.py)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/testbmc-${T_NAME})
  add_test(NAME ${T_NAME}_start
    COMMAND python3 ${testbmc} start ${dir} --plugin $<TARGET_FILE:testbmc_plugin> ${T_START_ARGS})
  add_test(NAME ${T_NAME}_stop COMMAND python3 ${testbmc} stop ${dir})
  set_tests_properties(${T_NAME}_start PROPERTIES FIXTURES_SETUP ${T_NAME} TIMEOUT 60 LABELS testbmc)
  set_tests_properties(${T_NAME}_stop PROPERTIES FIXTURES_CLEANUP ${T_NAME} TIMEOUT 60 LABELS testbmc)
  set(TORQ_TESTBMC_ENV_${T_NAME} ${dir}/testbmc.env PARENT_SCOPE)
endfunction()
