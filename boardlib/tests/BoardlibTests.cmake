# The board libraries' tests, brought in from ../CMakeLists.txt so that they keep its build
# folder: the unit tests (natively and, on the armhf build, for qemu-arm), the same under
# AddressSanitizer and ThreadSanitizer, and the checks of each library's exports. The tests
# include the libraries' headers from the folder above.
set(boardlib_tests ${CMAKE_CURRENT_LIST_DIR})

if(TORQ_TARGET STREQUAL "armhf")
  # GoogleTest for the target (the top-level CMakeLists.txt builds it from the system's sources).
  set(BOARDLIB_GTEST gtest_main gtest)
else()
  set(BOARDLIB_GTEST GTest::gtest_main GTest::gtest)
endif()

set(BOARDLIB_TESTS sys_if_test.cpp device_table_test.cpp host_if_test.cpp common_test.cpp
                   common_state_test.cpp family_path_test.cpp board_test.cpp test_support.cpp)
list(TRANSFORM BOARDLIB_TESTS PREPEND ${boardlib_tests}/)
add_executable(boardlib_test ${BOARDLIB_TESTS})
torq_test_flags(boardlib_test)
target_include_directories(boardlib_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(boardlib_test PRIVATE boardhost_support ${BOARDLIB_GTEST})
target_compile_definitions(boardlib_test PRIVATE BOARDLIB_SCENARIOS="${boardlib_tests}/scenarios")
set_target_properties(boardlib_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(boardlib_test qmv_sys_3863 qmv_sys_3862 boardhost_i2c)

if(TORQ_NATIVE)
  # The same libraries and tests under AddressSanitizer and UBSan, one CTest test per family.
  set(san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_library(boardhost_support_asan STATIC ${CMAKE_SOURCE_DIR}/platform/boardhost/board_host.cpp)
  target_link_libraries(boardhost_support_asan PUBLIC boardhost_api ${CMAKE_DL_LIBS} PRIVATE boardhost_jsonc)
  target_compile_options(boardhost_support_asan PRIVATE ${san})
  add_executable(boardlib_test_asan ${BOARDLIB_TESTS})
  torq_test_flags(boardlib_test_asan)
  target_include_directories(boardlib_test_asan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(boardlib_test_asan PRIVATE ${san})
  target_link_options(boardlib_test_asan PRIVATE ${san})
  target_link_libraries(boardlib_test_asan PRIVATE boardhost_support_asan ${BOARDLIB_GTEST})
  target_compile_definitions(boardlib_test_asan PRIVATE BOARDLIB_SCENARIOS="${boardlib_tests}/scenarios")
  set_target_properties(boardlib_test_asan PROPERTIES ENABLE_EXPORTS ON)
  foreach(family 3863 3862)
    set(lib qmv_sys_${family}_asan)
    add_library(${lib} SHARED ${BOARDLIB_SOURCES} ${BOARDLIB_SOURCES_${family}})
    target_compile_definitions(${lib} PRIVATE QMV_FAMILY=${family})
    target_link_libraries(${lib} PRIVATE boardhost_api ${CMAKE_DL_LIBS} m Threads::Threads)
    target_compile_options(${lib} PRIVATE ${san} -fvisibility=hidden -fno-exceptions -fno-rtti)
    target_link_options(${lib} PRIVATE ${san} -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
    add_dependencies(boardlib_test_asan ${lib} boardhost_i2c)
    add_test(NAME boardlib.asan.${family} COMMAND boardlib_test_asan)
    set_tests_properties(boardlib.asan.${family} PROPERTIES TIMEOUT 300 LABELS asan
      ENVIRONMENT "BOARDLIB=$<TARGET_FILE:${lib}>;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
  endforeach()

  # Family 3863 under ThreadSanitizer: the host's power query beside the poll.
  set(tsan -fsanitize=thread -fno-omit-frame-pointer)
  add_library(boardhost_support_tsan STATIC ${CMAKE_SOURCE_DIR}/platform/boardhost/board_host.cpp)
  target_link_libraries(boardhost_support_tsan PUBLIC boardhost_api ${CMAKE_DL_LIBS} PRIVATE boardhost_jsonc)
  target_compile_options(boardhost_support_tsan PRIVATE ${tsan})
  add_library(qmv_sys_3863_tsan SHARED ${BOARDLIB_SOURCES} ${BOARDLIB_SOURCES_3863})
  target_compile_definitions(qmv_sys_3863_tsan PRIVATE QMV_FAMILY=3863)
  target_link_libraries(qmv_sys_3863_tsan PRIVATE boardhost_api ${CMAKE_DL_LIBS} m Threads::Threads)
  target_compile_options(qmv_sys_3863_tsan PRIVATE ${tsan} -fvisibility=hidden -fno-exceptions -fno-rtti)
  target_link_options(qmv_sys_3863_tsan PRIVATE ${tsan} -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  add_executable(boardlib_test_tsan ${boardlib_tests}/tsan_test.cpp ${boardlib_tests}/test_support.cpp)
  torq_test_flags(boardlib_test_tsan)
  target_include_directories(boardlib_test_tsan PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(boardlib_test_tsan PRIVATE ${tsan})
  target_link_options(boardlib_test_tsan PRIVATE ${tsan})
  target_link_libraries(boardlib_test_tsan PRIVATE boardhost_support_tsan ${BOARDLIB_GTEST} Threads::Threads)
  target_compile_definitions(boardlib_test_tsan PRIVATE BOARDLIB_SCENARIOS="${boardlib_tests}/scenarios")
  set_target_properties(boardlib_test_tsan PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(boardlib_test_tsan qmv_sys_3863_tsan)
  add_test(NAME boardlib.tsan.3863 COMMAND boardlib_test_tsan)
  set_tests_properties(boardlib.tsan.3863 PROPERTIES TIMEOUT 300 LABELS tsan
    ENVIRONMENT "BOARDLIB=$<TARGET_FILE:qmv_sys_3863_tsan>;TSAN_OPTIONS=halt_on_error=1:abort_on_error=0")

  foreach(family 3863 3862)
    gtest_discover_tests(boardlib_test TEST_PREFIX "${family}."
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 60 LABELS boardlib
                 ENVIRONMENT "BOARDLIB=$<TARGET_FILE:qmv_sys_${family}>")
    add_test(NAME boardlib.exports.${family}
      COMMAND ${CMAKE_COMMAND} -DNM=nm -DREADELF=readelf -DLIB=$<TARGET_FILE:qmv_sys_${family}> -DSONAME=libqmv_sys_${family}.so.1
              -DEXPECTED=${boardlib_tests}/exports_${family}.txt
              -P ${boardlib_tests}/check_exports.cmake)
    set_tests_properties(boardlib.exports.${family} PROPERTIES TIMEOUT 60 LABELS boardlib)

    # The BMC build: the same tests under qemu-arm, and the same export check.
    set(arm ${CMAKE_BINARY_DIR}/cross/armhf/boardlib)
    add_test(NAME boardlib.armhf.${family}
      COMMAND qemu-arm -L /usr/arm-linux-gnueabihf ${arm}/boardlib_test)
    set_tests_properties(boardlib.armhf.${family} PROPERTIES TIMEOUT 300 LABELS "boardlib;armhf"
      ENVIRONMENT "BOARDLIB=${arm}/libqmv_sys_${family}.so")
    add_test(NAME boardlib.armhf.exports.${family}
      COMMAND ${CMAKE_COMMAND} -DNM=arm-linux-gnueabihf-nm -DREADELF=arm-linux-gnueabihf-readelf -DLIB=${arm}/libqmv_sys_${family}.so -DSONAME=libqmv_sys_${family}.so.1
              -DEXPECTED=${boardlib_tests}/exports_${family}.txt
              -P ${boardlib_tests}/check_exports.cmake)
    set_tests_properties(boardlib.armhf.exports.${family} PROPERTIES TIMEOUT 60 LABELS "boardlib;armhf")
  endforeach()
endif()
