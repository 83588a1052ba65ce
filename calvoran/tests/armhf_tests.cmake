# The daemon built for the BMC (the armhf sub-build) runs its documented scenarios under qemu-arm,
# driven by the same end-to-end programs as the native daemon (daemon_tests.cmake); its outputs,
# left under examples-armhf, must equal those the native daemon left under examples for the same
# scenario. Only these scenarios run under the emulator: the rest of the daemon's suite stays
# native. Each native documented test is registered here on its own (its program's discovery
# leaves it out), as the fixture that its armhf twin requires.
# Entries: program:test:time-out of the native run:time-out under the emulator.
set(CALVORAN_DOCUMENTED_TESTS
  calvoran_megaraid_e2e_test:CalvoranMegaRaid.DocumentedTree:120:300
  calvoran_raidevents_test:CalvoranRaidEvents.DocumentedScenario:300:600
  calvoran_e2e_test:CalvoranTreeRequests.DocumentedScenario:120:300)

foreach(entry ${CALVORAN_DOCUMENTED_TESTS})
  string(REPLACE ":" ";" fields ${entry})
  list(GET fields 0 program)
  list(GET fields 1 test)
  list(GET fields 2 native_timeout)
  list(GET fields 3 armhf_timeout)
  add_test(NAME ${test} COMMAND ${program} --gtest_filter=${test})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${native_timeout} LABELS calvoran
    FIXTURES_SETUP calvoran_native_${test})
  add_test(NAME armhf.${test} COMMAND ${program} --gtest_filter=${test})
  set_tests_properties(armhf.${test} PROPERTIES TIMEOUT ${armhf_timeout} LABELS "calvoran;armhf"
    ENVIRONMENT CALVORAN_VARIANT=armhf FIXTURES_REQUIRED calvoran_native_${test})
endforeach()

# The raw-record unit table, built for the BMC, under qemu-arm: the same values as natively.
add_test(NAME armhf.CalvoranRecordLayout.RawRecordsReadToTheSameValuesOnEveryBuild
  COMMAND ${CALVORAN_QEMU_ARM} ${CALVORAN_ARMHF_DIR}/calvoran_layout_test)
set_tests_properties(armhf.CalvoranRecordLayout.RawRecordsReadToTheSameValuesOnEveryBuild PROPERTIES
  TIMEOUT 120 LABELS "calvoran;armhf")
