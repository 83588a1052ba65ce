# Unit tests, as unit:sources (joined by +): the frame's facilities, the update pass (against fake tree units),
# the command interface and the BMC accesses, the parameter tables and their walk, the MegaRAID cache.
set(CALVORAN_UNIT_TESTS log:rst_log_test.cpp worker:Calvoran_MainWorker_test.cpp access:tova_access_test.cpp
  params:oobMR_params_test.cpp cache:oobMR_cache_test.cpp
  values:oobMR_ctrlInfo_test.cpp events:oobMR_events_test.cpp
  config:sel_config_test.cpp selentries:sel_entries_test.cpp raidinfo:sel_raidinfo_test.cpp
  mirelet:oobMirelet_cache_test.cpp aic:oobAic_cache_test.cpp)
# Drive, logical-drive and enclosure values and the multiplexer.
list(APPEND CALVORAN_UNIT_TESTS devices:oobMR_devices_test.cpp)
# The boot module's tree elements, JSON answer and change events.
list(APPEND CALVORAN_UNIT_TESTS mireletxml:oobMirelet_xml_test.cpp
  mireletjson:oobMirelet_json_test.cpp)
# The in-band tree's merge with the out-of-band caches.
list(APPEND CALVORAN_UNIT_TESTS inband:inband_merge_test.cpp)
# The MegaRAID change test and hand-over, the drive and logical-drive stages, the builders, and
# hostile controller records.
list(APPEND CALVORAN_UNIT_TESTS changes:oobMR_changes_test.cpp stages:oobMR_stages_test.cpp
  builders:oobMR_builders_test.cpp fuzz:oobMR_fuzz_test.cpp)
# The event logger's poll: status-poll replies, device records and their evaluation.
list(APPEND CALVORAN_UNIT_TESTS selpoll:sel_poll_test.cpp selrecords:sel_records_test.cpp
  selstatus:sel_status_test.cpp)
# The controller's raw records read to the same values on every build (also run for armhf under
# qemu-arm: armhf_tests.cmake).
list(APPEND CALVORAN_UNIT_TESTS layout:record_layout_test.cpp)
# calvoran_unit_entry(ENTRY): the unit and the source paths of one entry, as unit and source.
macro(calvoran_unit_entry entry)
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 unit)
  list(GET pair 1 source)
  string(REPLACE "+" ";" source ${source})
  list(TRANSFORM source PREPEND tests/)
endmacro()
foreach(entry ${CALVORAN_UNIT_TESTS})
  calvoran_unit_entry(${entry})
  torq_gtest(calvoran_${unit}_test SOURCES ${source} LIBS calvoran_core torq_rootfs LABELS calvoran TIMEOUT 60)
endforeach()
target_compile_definitions(calvoran_params_test PRIVATE
  PARAM_TABLES_LISTING="${CMAKE_CURRENT_SOURCE_DIR}/tests/oobMR_paramTables.txt")
# The documented SEL example is left in the build tree.
target_compile_definitions(calvoran_selentries_test PRIVATE SEL_EXAMPLES_DIR="${CMAKE_CURRENT_BINARY_DIR}/examples/sel-entries")

# Unit tests whose own threads use the daemon's units at once (the log and its allocation table,
# the RAID information table, the boot module's answer): the only ones ThreadSanitizer runs.
set(CALVORAN_THREADED_UNIT_TESTS log raidinfo mireletjson)

# calvoran_sanitized(NAME ENVIRONMENT FLAGS...): the daemon's core and the daemon built with these
# sanitizer flags, and the unit tests over that core, registered as NAME.<test>: all of them under
# AddressSanitizer, the threaded ones under ThreadSanitizer. (One label only:
# gtest_discover_tests spreads a list value over the properties that follow it, and the
# environment would be lost.)
function(calvoran_sanitized name environment)
  set(flags ${ARGN})
  add_library(calvoran_core_${name} STATIC ${CALVORAN_CORE_SOURCES})
  target_include_directories(calvoran_core_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(calvoran_core_${name} PUBLIC ${CALVORAN_PLATFORM_LIBS})
  target_compile_options(calvoran_core_${name} PUBLIC ${flags})
  target_link_options(calvoran_core_${name} PUBLIC ${flags})

  add_executable(Calvoran_${name} Calvoran.cpp)
  target_link_libraries(Calvoran_${name} PRIVATE calvoran_core_${name})
  # Same program name as the delivered daemon (it prints it in its usage line).
  set_target_properties(Calvoran_${name} PROPERTIES OUTPUT_NAME Calvoran
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})

  foreach(entry ${CALVORAN_UNIT_TESTS})
    calvoran_unit_entry(${entry})
    if(name STREQUAL "tsan" AND NOT unit IN_LIST CALVORAN_THREADED_UNIT_TESTS)
      continue()
    endif()
    add_executable(calvoran_${unit}_${name}_test ${source})
    target_link_libraries(calvoran_${unit}_${name}_test PRIVATE calvoran_core_${name} torq_rootfs GTest::gtest_main)
    target_compile_definitions(calvoran_${unit}_${name}_test PRIVATE
      PARAM_TABLES_LISTING="${CMAKE_CURRENT_SOURCE_DIR}/tests/oobMR_paramTables.txt" CALVORAN_SANITIZED)
    torq_test_flags(calvoran_${unit}_${name}_test)
    target_compile_options(calvoran_${unit}_${name}_test PRIVATE -Wno-maybe-uninitialized)
    gtest_discover_tests(calvoran_${unit}_${name}_test TEST_PREFIX ${name}.
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS calvoran ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# The stop cancels a thread blocked in a transaction. GCC's ASan leaves a cancelled thread's stack
# poisoned and then reports its own alternate signal stack when that thread ends; it sets none here.
set(CALVORAN_ASAN_ENV "ASAN_OPTIONS=detect_leaks=1:use_sigaltstack=0")
set(CALVORAN_TSAN_ENV "TSAN_OPTIONS=halt_on_error=0")
calvoran_sanitized(asan "${CALVORAN_ASAN_ENV}" -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
calvoran_sanitized(tsan "${CALVORAN_TSAN_ENV}" -fsanitize=thread)

# The boot module's element builders call the element factory through a wrapper the test can make
# fail; the documented events are left in the build tree.
foreach(name "" _asan)
  target_link_options(calvoran_mireletxml${name}_test PRIVATE
    -Wl,--wrap=_Z13createElementPKc -Wl,--wrap=_Z11freeXMLNodeP7XmlNode)
endforeach()
target_compile_definitions(calvoran_mireletjson_test PRIVATE
  MIRELET_EXAMPLES_DIR="${CMAKE_CURRENT_BINARY_DIR}/examples/mirelet-events")
