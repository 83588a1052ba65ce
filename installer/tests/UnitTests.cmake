# The installer's native unit tests, brought in from ../CMakeLists.txt so that they keep its
# build folder: the portable logic, the package reader against packages that ompack's
# writer makes, and the reader once more under AddressSanitizer.
set(om_tests ${CMAKE_CURRENT_LIST_DIR})

foreach(unit OmSUB OmUtils_text OmUtils_numbers OmUtils_paths OmWriteln SLangId OmDebug OmFiles OmProcess OmMacros
             OmMsgBox OmSetup OmDownload OmAuConfig)
  torq_gtest(installer_${unit}_test SOURCES ${om_tests}/${unit}_test.cpp LIBS ombrel_core LABELS installer TIMEOUT 60)
endforeach()
torq_gtest(installer_OmAgent_test SOURCES ${om_tests}/OmAgent_test.cpp LIBS ombrel_package LABELS installer TIMEOUT 60)

set(om_package_tests OmScramble_test.cpp ZLibOpen_test.cpp OmPackage_test.cpp OmPackage_golden_test.cpp
                   OmUnPack_test.cpp)
list(TRANSFORM om_package_tests PREPEND ${om_tests}/)
foreach(test_source ${om_package_tests})
  get_filename_component(stem ${test_source} NAME_WE)
  torq_gtest(installer_${stem} SOURCES ${test_source} LIBS ombrel_testpack LABELS installer TIMEOUT 60)
endforeach()
# Once more under AddressSanitizer, over the reader's own sources built so: damaged
# packages must never make it read or write outside its buffers.
add_library(ombrel_package_asan STATIC ${om_package_sources} OmPackage_posix.cpp tools/PackageWriter.cpp)
target_include_directories(ombrel_package_asan PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
target_link_libraries(ombrel_package_asan PUBLIC ombrel_core ZLIB::ZLIB)
torq_sanitize(ombrel_package_asan)
add_executable(installer_package_test_asan ${om_package_tests})
target_link_libraries(installer_package_test_asan PRIVATE ombrel_package_asan GTest::gmock GTest::gtest_main)
torq_sanitized_test(installer_package_test_asan)
# Discovery flattens a list of labels into stray property names: one label, the prefix
# tells the sanitizer runs apart.
gtest_discover_tests(installer_package_test_asan TEST_PREFIX "asan."
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS installer)

