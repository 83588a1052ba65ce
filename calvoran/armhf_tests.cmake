# The daemon built for the BMC (the armhf sub-build) runs its documented scenarios under qemu-arm,
# driven by the same end-to-end tests as the native daemon; its outputs, left under
# examples-armhf, must equal those the native daemon left under examples for the same scenario.
# Only these scenarios run under the emulator: the rest of the daemon's suite stays native.
# Each native documented test is registered here on its own (its program's discovery leaves it
# out), as the fixture that its armhf twin requires.
# Entries: native program:test:time-out of the native run:time-out under the emulator.
set(CALVORAN_DOCUMENTED_TESTS
  calvoran_megaraid_e2e_test:CalvoranMegaRaid.DocumentedTree:120:300
  calvoran_raidevents_test:CalvoranRaidEvents.DocumentedScenario:300:600
  calvoran_e2e_test:CalvoranTreeRequests.DocumentedScenario:120:300)

set(CALVORAN_ARMHF_DIR ${CMAKE_BINARY_DIR}/cross/armhf/calvoran)
find_program(CALVORAN_QEMU_ARM qemu-arm)
if(NOT CALVORAN_QEMU_ARM)
  set(CALVORAN_QEMU_ARM qemu-arm) # found at run time, or the tests say it is missing
endif()

add_executable(calvoran_armhf_e2e_test Calvoran_megaraid_test.cpp Calvoran_raidEvents_test.cpp Calvoran_test.cpp)
target_link_libraries(calvoran_armhf_e2e_test PRIVATE torq_rootfs torq_jsonc GTest::gtest_main)
target_compile_definitions(calvoran_armhf_e2e_test PRIVATE
  CALVORAN_BIN="${CALVORAN_ARMHF_DIR}/Calvoran"
  CALVORAN_LAUNCHER="${CALVORAN_QEMU_ARM} -L /usr/arm-linux-gnueabihf"
  CALVORAN_EXAMPLES="${CMAKE_CURRENT_BINARY_DIR}/examples-armhf"
  CALVORAN_REFERENCE_EXAMPLES="${CMAKE_CURRENT_BINARY_DIR}/examples")
# The armhf sub-build (cmake/CrossBuilds.cmake, made after this folder) makes the daemon first.
add_dependencies(calvoran_armhf_e2e_test cross-armhf)

foreach(entry ${CALVORAN_DOCUMENTED_TESTS})
  string(REPLACE ":" ";" fields ${entry})
  list(GET fields 0 program)
  list(GET fields 1 test)
  list(GET fields 2 native_timeout)
  list(GET fields 3 armhf_timeout)
  add_test(NAME ${test} COMMAND ${program} --gtest_filter=${test})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${native_timeout} LABELS calvoran
    FIXTURES_SETUP calvoran_native_${test})
  add_test(NAME armhf.${test} COMMAND calvoran_armhf_e2e_test --gtest_filter=${test})
  set_tests_properties(armhf.${test} PROPERTIES TIMEOUT ${armhf_timeout} LABELS "calvoran;armhf"
    FIXTURES_REQUIRED calvoran_native_${test})
endforeach()

# The raw-record unit table, built for the BMC, under qemu-arm: the same values as natively.
add_test(NAME armhf.CalvoranRecordLayout.RawRecordsReadToTheSameValuesOnEveryBuild
  COMMAND ${CALVORAN_QEMU_ARM} -L /usr/arm-linux-gnueabihf ${CALVORAN_ARMHF_DIR}/calvoran_layout_test)
set_tests_properties(armhf.CalvoranRecordLayout.RawRecordsReadToTheSameValuesOnEveryBuild PROPERTIES
  TIMEOUT 120 LABELS "calvoran;armhf")
