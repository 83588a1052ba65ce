# CTest helpers for tests that need the test BMC; include() this from any CMakeLists.txt.
include_guard(GLOBAL)

set(TORQ_TESTBMC_PY ${CMAKE_CURRENT_LIST_DIR}/testbmc.py)

# torq_testbmc_test(NAME name COMMAND prog args... [TIMEOUT s] [LABELS ...] [START_ARGS ...])
# One CTest test with its own simulator (plugin loaded): the command runs with TESTBMC_*
# in its environment; @ADDR@, @ADDR2@, @DIR@ and @IPMIDEV@ in its arguments are replaced.
# START_ARGS go to "testbmc.py run" (e.g. --device-id 0x13).
function(torq_testbmc_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS;START_ARGS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND python3 ${TORQ_TESTBMC_PY} run ${CMAKE_CURRENT_BINARY_DIR}/testbmc-${T_NAME}
            --plugin $<TARGET_FILE:testbmc_plugin> ${T_START_ARGS} -- ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "testbmc;${T_LABELS}")
endfunction()
