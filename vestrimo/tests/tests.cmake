# The IPMI tool's tests, brought in by vestrimo/CMakeLists.txt (native build with tests): unit
# tests, the parsers under AddressSanitizer, probes, and end-to-end runs against the test BMC
# (both builds, the i386 one under qemu-i386), compared with golden files in golden/. Test
# programs and their work folders stay in the tool's build folder.
set(vestrimo_tests_dir ${CMAKE_CURRENT_LIST_DIR})

torq_gtest(vestrimo_VESTRIMO_test SOURCES ${vestrimo_tests_dir}/VESTRIMO_test.cpp LIBS vestrimo_app)
torq_gtest(vestrimo_IPMI_APP_sdrr_test SOURCES ${vestrimo_tests_dir}/IPMI_APP_sdrr_test.cpp LIBS vestrimo_app)
torq_gtest(vestrimo_IPMI_APP_sel_test SOURCES ${vestrimo_tests_dir}/IPMI_APP_sel_test.cpp LIBS vestrimo_app)
torq_gtest(vestrimo_IPMI_INI_test SOURCES ${vestrimo_tests_dir}/IPMI_INI_test.cpp LIBS vestrimo_app)
torq_gtest(vestrimo_IPMI_INI_report_test SOURCES ${vestrimo_tests_dir}/IPMI_INI_report_test.cpp LIBS vestrimo_app)
torq_gtest(vestrimo_IPMI_APP_mem_test SOURCES ${vestrimo_tests_dir}/IPMI_APP_mem_test.cpp LIBS vestrimo_app)
torq_gtest(vestrimo_IPMI_APP_idp_test SOURCES ${vestrimo_tests_dir}/IPMI_APP_idp_test.cpp LIBS vestrimo_app)

torq_gtest(vestrimo_CPUROM_test SOURCES ${vestrimo_tests_dir}/CPUROM_test.cpp LIBS vestrimo_app)
if(TARGET vestrimo_CPUROM_test)
  target_compile_definitions(vestrimo_CPUROM_test PRIVATE CPUROM_GOLDEN_DIR="${vestrimo_tests_dir}/golden")
endif()

torq_gtest(vestrimo_IPMI_APP_pni_test SOURCES ${vestrimo_tests_dir}/IPMI_APP_pni_test.cpp LIBS vestrimo_app)
if(TARGET vestrimo_IPMI_APP_pni_test)
  target_compile_definitions(vestrimo_IPMI_APP_pni_test PRIVATE PNI_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/ipmi/tests/golden")
  target_include_directories(vestrimo_IPMI_APP_pni_test PRIVATE ${CMAKE_SOURCE_DIR}/ipmi/tests)
endif()

# The processor ROM parser and the network inventory walk over hostile images, under
# AddressSanitizer.
if(TORQ_NATIVE)
  add_executable(vestrimo_CPUROM_fuzz_asan ${vestrimo_tests_dir}/CPUROM_fuzz.cpp CPUROM.cpp ${CMAKE_SOURCE_DIR}/ipmi/STRTRIM.cpp)
  target_include_directories(vestrimo_CPUROM_fuzz_asan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/ipmi)
  torq_sanitized_test(vestrimo_CPUROM_fuzz_asan)
  target_link_libraries(vestrimo_CPUROM_fuzz_asan PRIVATE GTest::gtest_main)
  gtest_discover_tests(vestrimo_CPUROM_fuzz_asan TEST_PREFIX "asan."
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "asan")
  add_executable(vestrimo_PNI_fuzz_asan ${vestrimo_tests_dir}/PNI_fuzz.cpp IPMI_APP_pni.cpp ${CMAKE_SOURCE_DIR}/ipmi/PNI.cpp
                 ${CMAKE_SOURCE_DIR}/ipmi/STRTRIM.cpp)
  target_include_directories(vestrimo_PNI_fuzz_asan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/ipmi ${CMAKE_SOURCE_DIR}/ipmi/tests)
  torq_sanitized_test(vestrimo_PNI_fuzz_asan)
  target_link_libraries(vestrimo_PNI_fuzz_asan PRIVATE GTest::gtest_main)
  gtest_discover_tests(vestrimo_PNI_fuzz_asan TEST_PREFIX "asan."
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "asan")
endif()

# Prints the SDR table, readings and FRU images after start-up, for the comparisons below.
if(TORQ_NATIVE)
  add_executable(sdr_probe ${vestrimo_tests_dir}/sdr_probe.cpp)
  target_link_libraries(sdr_probe PRIVATE vestrimo_app)
endif()

# End to end against the test BMC, compared with ipmitool; each test under its own simulator.
set(testbmc_dir ${CMAKE_SOURCE_DIR}/platform/testbmc)
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py)
  set(e2e ${vestrimo_tests_dir}/vestrimo_e2e.py)
  set(plugin_env "")
  if(TARGET testbmc_plugin)
    set(plugin_env "TESTBMC_PLUGIN=$<TARGET_FILE:testbmc_plugin>")
  endif()
  foreach(scenario exec failures bridge)
    add_test(NAME vestrimo_e2e_${scenario}
      COMMAND python3 ${e2e} ${scenario} ${CMAKE_CURRENT_BINARY_DIR}/e2e-${scenario} ${testbmc_dir}
              $<TARGET_FILE:VESTRIMO64>)
    set_tests_properties(vestrimo_e2e_${scenario} PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e"
                         ENVIRONMENT "${plugin_env}")
  endforeach()
  # The i386 build, run by qemu-i386 (this kernel does not run i386 programs itself).
  add_test(NAME vestrimo32_e2e_exec
    COMMAND python3 ${e2e} exec ${CMAKE_CURRENT_BINARY_DIR}/e2e32-exec ${testbmc_dir}
            ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32 qemu-i386)
  set_tests_properties(vestrimo32_e2e_exec PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e;m32"
                         ENVIRONMENT "${plugin_env}")
endif()

# Start-up, SDR table, readings, thresholds, FRU through locators, vestrimo.inj and BOOTWD,
# compared with ipmitool and FreeIPMI.
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py)
  add_test(NAME vestrimo_sdr_e2e
    COMMAND python3 ${vestrimo_tests_dir}/sdr_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/sdr-e2e ${testbmc_dir}
            $<TARGET_FILE:sdr_probe> $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_sdr_e2e PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # SDRR: the whole report against a golden file, the record dumps against ipmitool's.
  add_test(NAME vestrimo_sdrr_e2e
    COMMAND python3 ${vestrimo_tests_dir}/sdrr_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/sdrr-e2e ${testbmc_dir}
            $<TARGET_FILE:VESTRIMO64> ${vestrimo_tests_dir}/golden/sdrr_testbmc.golden)
  set_tests_properties(vestrimo_sdrr_e2e PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  add_test(NAME vestrimo32_sdrr_e2e
    COMMAND python3 ${vestrimo_tests_dir}/sdrr_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/sdrr32-e2e ${testbmc_dir}
            ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32 ${vestrimo_tests_dir}/golden/sdrr_testbmc.golden qemu-i386)
  set_tests_properties(vestrimo32_sdrr_e2e PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e;m32"
                       ENVIRONMENT "${plugin_env}")
endif()

# SCD and SCDS: VESTRIMO.SCD against golden files and ipmitool, on platform 15 with the
# network inventory and the power supplies, on platform 0, and when the file cannot be written.
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py)
  foreach(scenario p15 p0 failures)
    add_test(NAME vestrimo_scd_e2e_${scenario}
      COMMAND python3 ${vestrimo_tests_dir}/scd_e2e.py ${scenario} ${CMAKE_CURRENT_BINARY_DIR}/scd-e2e-${scenario}
              ${testbmc_dir} $<TARGET_FILE:VESTRIMO64> ${vestrimo_tests_dir}/golden)
    set_tests_properties(vestrimo_scd_e2e_${scenario} PROPERTIES TIMEOUT 240 LABELS "testbmc;e2e"
                         ENVIRONMENT "${plugin_env}")
  endforeach()
  if(TARGET ipmidev)
    add_test(NAME vestrimo_scd_e2e_blade
      COMMAND python3 ${vestrimo_tests_dir}/scd_e2e.py blade ${CMAKE_CURRENT_BINARY_DIR}/scd-e2e-blade
              ${testbmc_dir} $<TARGET_FILE:VESTRIMO64> ${vestrimo_tests_dir}/golden)
    set_tests_properties(vestrimo_scd_e2e_blade PROPERTIES TIMEOUT 240 LABELS "testbmc;e2e"
                         ENVIRONMENT "VESTRIMO_E2E_PRELOAD=$<TARGET_FILE:ipmidev>;${plugin_env}")
  endif()
  # IDP1 and IDP2 over the network inventory: its dumps and its image file.
  add_test(NAME vestrimo_pni_idp_e2e
    COMMAND python3 ${vestrimo_tests_dir}/scd_e2e.py idp ${CMAKE_CURRENT_BINARY_DIR}/pni-idp-e2e
            ${testbmc_dir} $<TARGET_FILE:VESTRIMO64> ${vestrimo_tests_dir}/golden)
  set_tests_properties(vestrimo_pni_idp_e2e PROPERTIES TIMEOUT 240 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # The i386 build writes the same files.
  add_test(NAME vestrimo32_scd_e2e_p15
    COMMAND python3 ${vestrimo_tests_dir}/scd_e2e.py p15 ${CMAKE_CURRENT_BINARY_DIR}/scd32-e2e-p15 ${testbmc_dir}
            ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32 ${vestrimo_tests_dir}/golden qemu-i386)
  set_tests_properties(vestrimo32_scd_e2e_p15 PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e;m32"
                       ENVIRONMENT "${plugin_env}")
endif()

# SEL, CLEARSEL, CHANNELINFO and USERINFO, user access and configuration and LAN parameters,
# compared with ipmitool and FreeIPMI.
if(TORQ_NATIVE)
  add_executable(sel_probe ${vestrimo_tests_dir}/sel_probe.cpp)
  target_link_libraries(sel_probe PRIVATE vestrimo_app)
  add_executable(oem_probe ${vestrimo_tests_dir}/oem_probe.cpp)
  target_link_libraries(oem_probe PRIVATE vestrimo_app)
  add_executable(ini_probe ${vestrimo_tests_dir}/ini_probe.cpp)
  target_link_libraries(ini_probe PRIVATE vestrimo_app)
endif()
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py)
  add_test(NAME vestrimo_sel_e2e
    COMMAND python3 ${vestrimo_tests_dir}/sel_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/sel-e2e ${testbmc_dir}
            $<TARGET_FILE:VESTRIMO64> $<TARGET_FILE:sel_probe>)
  set_tests_properties(vestrimo_sel_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # The maker's OEM side: SEL texts on three platforms, configuration space, resets,
  # display and GUID order, cross-checked with ipmitool raw.
  add_test(NAME vestrimo_oem_e2e
    COMMAND python3 ${vestrimo_tests_dir}/oem_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/oem-e2e ${testbmc_dir}
            $<TARGET_FILE:VESTRIMO64> $<TARGET_FILE:oem_probe>)
  set_tests_properties(vestrimo_oem_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # MEMINFO, MEMINFOX, CSSINFO and the OEM hardware methods against the OEM personality.
  add_test(NAME vestrimo_oem_devices_e2e
    COMMAND python3 ${vestrimo_tests_dir}/oem_devices_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/oem-devices-e2e
            ${testbmc_dir} $<TARGET_FILE:VESTRIMO64> $<TARGET_FILE:oem_probe>)
  set_tests_properties(vestrimo_oem_devices_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # SENSORINFO, FANINFO, IDP0/IDP/IDP2, TFTPFLASH=, CLI= and MEM= against the OEM hardware.
  add_test(NAME vestrimo_idp_sensor_e2e
    COMMAND python3 ${vestrimo_tests_dir}/idp_sensor_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/idp-sensor-e2e
            ${testbmc_dir} $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_idp_sensor_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # The reports of the i386 build, run by qemu-i386.
  add_test(NAME vestrimo32_sel_e2e
    COMMAND python3 ${vestrimo_tests_dir}/sel_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/sel-e2e32 ${testbmc_dir}
            ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32 $<TARGET_FILE:sel_probe> qemu-i386)
  set_tests_properties(vestrimo32_sel_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e;m32" ENVIRONMENT "${plugin_env}")
endif()

# The local path: /dev/ipmi0 through the LD_PRELOAD stand-in, onto the same simulator.
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py AND TARGET ipmidev)
  add_test(NAME vestrimo_e2e_local
    COMMAND python3 ${e2e} local ${CMAKE_CURRENT_BINARY_DIR}/e2e-local ${testbmc_dir}
            $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_e2e_local PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e"
    ENVIRONMENT "VESTRIMO_E2E_PRELOAD=$<TARGET_FILE:ipmidev>;${plugin_env}")
  # qemu-i386 gives the i386 stand-in to the guest only (-E), not to itself.
  add_test(NAME vestrimo32_e2e_local
    COMMAND python3 ${e2e} local ${CMAKE_CURRENT_BINARY_DIR}/e2e32-local ${testbmc_dir}
            ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32
            qemu-i386 -E LD_PRELOAD=${CMAKE_BINARY_DIR}/cross/m32/platform/ipmidev/libipmidev.so)
  set_tests_properties(vestrimo32_e2e_local PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e;m32"
                         ENVIRONMENT "${plugin_env}")
endif()

# The INI run: result lines, exit status and error.log against the test BMC and ipmitool, for
# the x86-64 build and for the i386 build under qemu-i386.
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py)
  add_test(NAME vestrimo_ini_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-e2e ${testbmc_dir}
            $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_ini_e2e PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  add_test(NAME vestrimo32_ini_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-e2e32 ${testbmc_dir}
            ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32 qemu-i386)
  set_tests_properties(vestrimo32_ini_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e;m32" ENVIRONMENT "${plugin_env}")
  # The SEL, FRU, LAN, user, boot, LED and BMC settings steps, read back through ipmitool and
  # the plugin log.
  add_test(NAME vestrimo_ini_settings_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_settings_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-settings-e2e
            ${testbmc_dir} $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_ini_settings_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e"
                       ENVIRONMENT "${plugin_env}")
  add_test(NAME vestrimo32_ini_settings_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_settings_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-settings-e2e32
            ${testbmc_dir} ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32 qemu-i386)
  set_tests_properties(vestrimo32_ini_settings_e2e PROPERTIES TIMEOUT 300 LABELS "testbmc;e2e;m32"
                       ENVIRONMENT "${plugin_env}")
  # The fan steps on every group of the maker's platforms, with the waits recorded.
  add_test(NAME vestrimo_ini_fans_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_fans_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-fans-e2e ${testbmc_dir}
            $<TARGET_FILE:ini_probe>)
  set_tests_properties(vestrimo_ini_fans_e2e PROPERTIES TIMEOUT 180 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # Every request of the run, seen by a relay: none past the session for a bad control file.
  add_test(NAME vestrimo_ini_requests_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_requests_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-requests-e2e
            ${testbmc_dir} ${CMAKE_SOURCE_DIR}/ipmi/testing $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_ini_requests_e2e PROPERTIES TIMEOUT 120 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # The OEM family's and the blade chassis's steps: platform 15, then blade platforms 11 and 16.
  add_test(NAME vestrimo_ini_blade_e2e
    COMMAND python3 ${vestrimo_tests_dir}/ini_blade_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/ini-blade-e2e
            ${testbmc_dir} $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_ini_blade_e2e PROPERTIES TIMEOUT 240 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
  # The blade platforms' words in the SEL report, and their absence on platform 15.
  add_test(NAME vestrimo_blade_sel_e2e
    COMMAND python3 ${vestrimo_tests_dir}/blade_sel_e2e.py ${CMAKE_CURRENT_BINARY_DIR}/blade-sel-e2e
            ${testbmc_dir} $<TARGET_FILE:VESTRIMO64>)
  set_tests_properties(vestrimo_blade_sel_e2e PROPERTIES TIMEOUT 120 LABELS "testbmc;e2e" ENVIRONMENT "${plugin_env}")
endif()

# The blade description files and the chassis's console blocks on platforms 11 and 16 over
# LAN, against golden files.
if(TORQ_NATIVE AND EXISTS ${testbmc_dir}/testbmc.py)
  foreach(platform 11 16)
    add_test(NAME vestrimo_blade_scd_e2e_${platform}
      COMMAND python3 ${vestrimo_tests_dir}/blade_scd_e2e.py ${platform}
              ${CMAKE_CURRENT_BINARY_DIR}/blade-scd-e2e-${platform} ${testbmc_dir} $<TARGET_FILE:VESTRIMO64>
              ${vestrimo_tests_dir}/golden)
    set_tests_properties(vestrimo_blade_scd_e2e_${platform} PROPERTIES TIMEOUT 240 LABELS "testbmc;e2e"
                         ENVIRONMENT "${plugin_env}")
  endforeach()
endif()

# The Windows build: static checks of VESTRIMO32.exe and its runs under wine.
include(tests/windows/WindowsTests.cmake)
