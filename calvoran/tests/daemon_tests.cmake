# End-to-end: the real daemon, each test in its own temporary root, driven through the stand-ins'
# scenario files, in parallel. One driver program per source runs every build of the daemon: the
# plain one (which leaves the documented examples under examples/ in the build tree), the
# AddressSanitizer+UBSan and the ThreadSanitizer builds (registered as asan.<test> and
# tsan.<test>), and the BMC's build under qemu-arm (armhf_tests.cmake). CTest names the build a
# test runs in CALVORAN_VARIANT; the driver knows each build's paths from the definitions below.

# The agent's in-band tree is used only by a daemon built with CALVORAN_FORCE_OUT_OF_BAND 0: a test
# build of the daemon, plain and over the AddressSanitizer core. Only the update pass is compiled
# again; the archive's own copy of it is then never linked.
function(calvoran_inband_daemon name core)
  add_executable(${name} Calvoran.cpp Calvoran_MainWorker.cpp)
  target_compile_definitions(${name} PRIVATE CALVORAN_FORCE_OUT_OF_BAND=0)
  target_link_libraries(${name} PRIVATE ${core})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME Calvoran
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
endfunction()
calvoran_inband_daemon(Calvoran_inband calvoran_core)
calvoran_inband_daemon(Calvoran_inband_asan calvoran_core_asan)

set(CALVORAN_DAEMON_BUILDS Calvoran Calvoran_inband Calvoran_asan Calvoran_inband_asan Calvoran_tsan)
set(CALVORAN_ARMHF_DIR ${CMAKE_BINARY_DIR}/cross/armhf/calvoran)
set(CALVORAN_QEMU_ARM qemu-arm -L /usr/arm-linux-gnueabihf)
string(REPLACE ";" " " calvoran_armhf_launcher "${CALVORAN_QEMU_ARM}")
set(CALVORAN_DAEMON_PATHS
  CALVORAN_BIN="$<TARGET_FILE:Calvoran>" CALVORAN_INBAND_BIN="$<TARGET_FILE:Calvoran_inband>"
  CALVORAN_EXAMPLES="${CMAKE_CURRENT_BINARY_DIR}/examples"
  CALVORAN_ASAN_BIN="$<TARGET_FILE:Calvoran_asan>" CALVORAN_ASAN_INBAND_BIN="$<TARGET_FILE:Calvoran_inband_asan>"
  CALVORAN_ASAN_ENV="${CALVORAN_ASAN_ENV}"
  CALVORAN_TSAN_BIN="$<TARGET_FILE:Calvoran_tsan>" CALVORAN_TSAN_ENV="${CALVORAN_TSAN_ENV}"
  CALVORAN_ARMHF_BIN="${CALVORAN_ARMHF_DIR}/Calvoran" CALVORAN_ARMHF_LAUNCHER="${calvoran_armhf_launcher}"
  CALVORAN_ARMHF_EXAMPLES="${CMAKE_CURRENT_BINARY_DIR}/examples-armhf")

# calvoran_daemon_tests(PROGRAM SOURCE TIMEOUT plain sanitized
#                       [PLAIN_OMITS test...] [ASAN_OMITS test...] [TSAN_OMITS test...])
# The driver program of one source, registered once per native build of the daemon, without the
# tests a build leaves out (the documented runs, registered on their own, and what a build lacks).
function(calvoran_daemon_tests program source)
  cmake_parse_arguments(D "" "" "TIMEOUT;PLAIN_OMITS;ASAN_OMITS;TSAN_OMITS" ${ARGN})
  add_executable(${program} tests/${source})
  torq_test_flags(${program})
  target_link_libraries(${program} PRIVATE torq_rootfs torq_jsonc GTest::gmock GTest::gtest_main)
  target_compile_definitions(${program} PRIVATE ${CALVORAN_DAEMON_PATHS})
  add_dependencies(${program} ${CALVORAN_DAEMON_BUILDS})
  list(GET D_TIMEOUT 0 plain_timeout)
  list(GET D_TIMEOUT 1 sanitized_timeout)
  foreach(variant plain asan tsan)
    string(TOUPPER ${variant} upper)
    set(options DISCOVERY_TIMEOUT 60)
    if(D_${upper}_OMITS)
      list(JOIN D_${upper}_OMITS ":" omits)
      list(APPEND options TEST_FILTER "-${omits}")
    endif()
    if(variant STREQUAL "plain")
      set(timeout ${plain_timeout})
    else()
      list(APPEND options TEST_PREFIX ${variant}.)
      set(timeout ${sanitized_timeout})
    endif()
    gtest_discover_tests(${program} ${options}
      PROPERTIES TIMEOUT ${timeout} LABELS calvoran ENVIRONMENT "CALVORAN_VARIANT=${variant}")
  endforeach()
endfunction()

# The frame, the threads, the MegaRAID and NVMe caches, the boot module's answers and events. The
# sanitizer builds leave no examples, and the ThreadSanitizer core has no in-band build.
set(calvoran_sanitized_omits CalvoranTreeRequests.DocumentedScenario CalvoranAic.DocumentedTree
  CalvoranInband.DocumentedMerge)
calvoran_daemon_tests(calvoran_e2e_test Calvoran_test.cpp TIMEOUT 120 180
  PLAIN_OMITS CalvoranTreeRequests.DocumentedScenario
  ASAN_OMITS ${calvoran_sanitized_omits}
  TSAN_OMITS ${calvoran_sanitized_omits} CalvoranInband.AgentsTreeIsMergedWithTheOutOfBandCaches)
# The daemon over MegaRAID scenarios.
calvoran_daemon_tests(calvoran_megaraid_e2e_test Calvoran_megaraid_test.cpp TIMEOUT 120 180
  PLAIN_OMITS CalvoranMegaRaid.DocumentedTree
  ASAN_OMITS CalvoranMegaRaid.DocumentedTree
  TSAN_OMITS CalvoranMegaRaid.DocumentedTree)
# The event poll against the RAID and application-library stand-ins. Where no examples are left,
# the documented steps run on their own.
calvoran_daemon_tests(calvoran_raidevents_test Calvoran_raidEvents_test.cpp TIMEOUT 300 300
  PLAIN_OMITS CalvoranRaidEvents.DocumentedScenario CalvoranRaidEvents.DocumentedStepsWriteTheirEntriesInOrder
  ASAN_OMITS CalvoranRaidEvents.DocumentedScenario
  TSAN_OMITS CalvoranRaidEvents.DocumentedScenario)
