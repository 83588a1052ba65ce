# The IPMI core's tests, brought in by ipmi/CMakeLists.txt (native build with tests): one test
# program per <unit>_test.cpp, the core under AddressSanitizer, and the end-to-end runs against
# the test BMC. Test programs and their work folders stay in the core's build folder.
set(ipmi_tests_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB ipmi_tests CONFIGURE_DEPENDS ${ipmi_tests_dir}/*_test.cpp)

if(ipmi_sources)
  foreach(test_source ${ipmi_tests})
    get_filename_component(stem ${test_source} NAME_WE)
    torq_gtest(ipmi_${stem} SOURCES ${test_source} LIBS ipmicore)
  endforeach()
  if(TARGET ipmi_PNI_test)
    target_compile_definitions(ipmi_PNI_test PRIVATE PNI_GOLDEN_DIR="${ipmi_tests_dir}/golden")
  endif()
endif()

# The core once more under AddressSanitizer, for the tests below.
if(ipmi_sources)
  add_library(ipmicore_asan STATIC ${ipmi_sources})
  target_include_directories(ipmicore_asan PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(ipmicore_asan PUBLIC ${MD_LIBRARY} m)
  torq_sanitize(ipmicore_asan)

  # The reply parser against random datagrams: the sanitizer sees every read of the transport.
  set(fuzz ipmi_IPMIInterface_fuzz)
  torq_gtest(${fuzz} SOURCES ${ipmi_tests_dir}/IPMIInterface_fuzz.cpp LIBS ipmicore_asan LABELS fuzz TIMEOUT 120)
  torq_sanitized_test(${fuzz})

  # The FRU model and the FRU reads through locator records: reads and scans of corrupt or cut
  # images must never run past them.
  if(EXISTS ${ipmi_tests_dir}/IPMIFRU_test.cpp)
    add_executable(ipmi_IPMIFRU_test_asan ${ipmi_tests_dir}/IPMIFRU_test.cpp)
    torq_sanitized_test(ipmi_IPMIFRU_test_asan)
    target_link_libraries(ipmi_IPMIFRU_test_asan PRIVATE ipmicore_asan GTest::gmock GTest::gtest_main)
    gtest_discover_tests(ipmi_IPMIFRU_test_asan TEST_PREFIX "asan."
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "asan")
  endif()
endif()

# Blade-chassis records over LAN against the test BMC as a blade's BMC, compared with what
# its chassis was given and with ipmitool; one simulator per platform.
set(testbmc_dir ${CMAKE_SOURCE_DIR}/platform/testbmc)
if(ipmi_sources AND EXISTS ${testbmc_dir}/testbmc.py)
  add_executable(blade_probe ${ipmi_tests_dir}/blade_probe.cpp)
  target_link_libraries(blade_probe PRIVATE ipmicore)
  foreach(platform 11 16)
    add_test(NAME ipmi_blade_e2e_${platform}
      COMMAND python3 ${ipmi_tests_dir}/blade_e2e.py ${platform}
              ${CMAKE_CURRENT_BINARY_DIR}/blade-e2e-${platform} ${testbmc_dir} $<TARGET_FILE:blade_probe>)
    set_tests_properties(ipmi_blade_e2e_${platform} PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e"
      ENVIRONMENT TESTBMC_PLUGIN=$<TARGET_FILE:testbmc_plugin>)
  endforeach()

  # The LAN transport against a hostile BMC (a relay in front of the test BMC that duplicates,
  # delays and makes up replies), and bridged answers on the local path through the /dev/ipmi0
  # stand-in: the IPMI tool of both builds (VESTRIMO32 under qemu-i386).
  add_executable(local_bridge_probe testing/local_bridge_probe.cpp)
  target_link_libraries(local_bridge_probe PRIVATE ipmicore)
  set(vestrimo32 ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32)
  set(testing ${CMAKE_CURRENT_SOURCE_DIR}/testing)
  add_test(NAME ipmi_hostile_bmc_e2e
    COMMAND python3 ${testing}/hostile_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/hostile-e2e ${testbmc_dir}
            $<TARGET_FILE:VESTRIMO64>)
  add_test(NAME ipmi_hostile_bmc_e2e32
    COMMAND python3 ${testing}/hostile_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/hostile-e2e32 ${testbmc_dir}
            ${vestrimo32} qemu-i386 -- duplicate late session port busy)
  add_test(NAME ipmi_local_bridge_e2e
    COMMAND python3 ${testing}/local_bridge_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/local-bridge ${testbmc_dir}
            $<TARGET_FILE:ipmidev> $<TARGET_FILE:local_bridge_probe> $<TARGET_FILE:VESTRIMO64>)
  add_test(NAME ipmi_local_bridge_e2e32
    COMMAND python3 ${testing}/local_bridge_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/local-bridge32 ${testbmc_dir}
            $<TARGET_FILE:ipmidev> $<TARGET_FILE:local_bridge_probe> ${vestrimo32}
            qemu-i386 -E LD_PRELOAD=${CMAKE_BINARY_DIR}/cross/m32/platform/ipmidev/libipmidev.so)
  set_tests_properties(ipmi_hostile_bmc_e2e ipmi_hostile_bmc_e2e32 ipmi_local_bridge_e2e ipmi_local_bridge_e2e32
    PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e" ENVIRONMENT "TESTBMC_PLUGIN=$<TARGET_FILE:testbmc_plugin>")
  set_tests_properties(ipmi_hostile_bmc_e2e32 ipmi_local_bridge_e2e32 PROPERTIES LABELS "testbmc;e2e;m32")
endif()
