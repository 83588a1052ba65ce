# The Windows build of the IPMI tool: the i686 deliverable gets static checks, the x86_64
# build of the same sources runs under wine64 in the installer's shared prefix (fixture
# om_wine), alone and against the test BMC.
set(vestrimo_windows ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  if(TORQ_TARGET STREQUAL "mingw64")
    add_executable(vestrimo_win_winetest ${vestrimo_windows}/VESTRIMO_win_winetest.cpp)
    torq_test_flags(vestrimo_win_winetest)
    target_include_directories(vestrimo_win_winetest PRIVATE ${CMAKE_SOURCE_DIR}/installer/tests)
    target_compile_options(vestrimo_win_winetest PRIVATE -Werror)
    target_link_libraries(vestrimo_win_winetest PRIVATE vestrimo_app)
    # The tool itself over a provider that answers through a LAN session.
    add_executable(vestrimo_wmi_lan ${vestrimo_windows}/WmiThroughLan_winetest.cpp)
    torq_test_flags(vestrimo_wmi_lan)
    target_compile_options(vestrimo_wmi_lan PRIVATE -Werror)
    target_link_libraries(vestrimo_wmi_lan PRIVATE vestrimo_app)
  endif()
  return()
endif()

if(NOT TORQ_NATIVE)
  return()
endif()

set(vestrimo_exe32 ${CMAKE_BINARY_DIR}/cross/mingw32/vestrimo/VESTRIMO32.exe)
set(vestrimo_mingw64 ${CMAKE_BINARY_DIR}/cross/mingw64/vestrimo)
set(vestrimo_winetest ${CMAKE_SOURCE_DIR}/installer/tests/winetest.sh)
set(vestrimo_prefix ${CMAKE_BINARY_DIR}/installer/wineprefix)

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw32.cmake)
  add_test(NAME vestrimo_exe_is_pe32_console
    COMMAND sh -c "file -b \"$1\" | grep -q '^PE32 executable (console) Intel 80386'" sh ${vestrimo_exe32})
  # Only DLLs every Windows has: no mingw runtime DLLs.
  add_test(NAME vestrimo_exe_imports_system_dlls_only
    COMMAND sh -c "dlls=$(i686-w64-mingw32-objdump -p \"$1\" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); \
echo \"$dlls\"; [ -n \"$dlls\" ] && ! echo \"$dlls\" | grep -qvxE 'kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ole32.dll|oleaut32.dll|ws2_32.dll'"
      sh ${vestrimo_exe32})
  add_test(NAME vestrimo_exe_carries_title
    COMMAND grep -qa "IPMI (Intelligent Platform Management) Tool V2.17" ${vestrimo_exe32})
  set_tests_properties(vestrimo_exe_is_pe32_console vestrimo_exe_imports_system_dlls_only vestrimo_exe_carries_title
    PROPERTIES TIMEOUT 30 LABELS "vestrimo;windows")
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw64.cmake AND EXISTS ${vestrimo_winetest})
  foreach(name ImbTransport RealImbDeviceIsMissing WindowsRepetitions BmcAddressFromSdr ConsoleNeverShrinks
               TraceSwitchAndLoggedCommandLine FilesBesideTheProgram Md5AsLibmd
               WmiResultWordsAtTheirSteps WmiRequestAndResponse WmiCommandLayer
               ImbCompletionCodeShowsItsReply)
    add_test(NAME vestrimo_wine_${name}
      COMMAND ${vestrimo_winetest} run ${vestrimo_prefix} ${vestrimo_mingw64}/vestrimo_win_winetest.exe ${name})
    # One at a time: each starts in half a second, and fewer wine processes starting at once
    # in the shared prefix keep a loaded machine from stalling one of them.
    set_tests_properties(vestrimo_wine_${name} PROPERTIES FIXTURES_REQUIRED om_wine TIMEOUT 120
                         LABELS "vestrimo;wine" RESOURCE_LOCK vestrimo_wine_units)
  endforeach()
  # The program itself under wine: start-up, the real WMI and IMB paths, and LAN runs against
  # the test BMC compared with VESTRIMO64's.
  if(TARGET VESTRIMO64 AND TARGET testbmc_plugin)
    foreach(group StartUp RealPaths LanRuns IniRun OemRuns WmiRuns ScdRuns)
      add_test(NAME vestrimo_wine_e2e_${group}
        COMMAND python3 ${vestrimo_windows}/vestrimo_wine_e2e.py --winetest ${vestrimo_winetest}
                --prefix ${vestrimo_prefix} --exe ${vestrimo_mingw64}/VESTRIMO32.exe
                --linux $<TARGET_FILE:VESTRIMO64> --testbmc ${CMAKE_SOURCE_DIR}/platform/testbmc
                --work ${CMAKE_CURRENT_BINARY_DIR}/wine-e2e-${group} ${group})
      set_tests_properties(vestrimo_wine_e2e_${group} PROPERTIES FIXTURES_REQUIRED om_wine TIMEOUT 300
                           LABELS "vestrimo;wine" ENVIRONMENT "TESTBMC_PLUGIN=$<TARGET_FILE:testbmc_plugin>")
    endforeach()
  endif()
endif()

# The newer build's additions, natively: the IPMI core and the tool's operations compiled once
# more with them, driven by scripted transports.
file(GLOB newer_ipmi CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ipmi/*.cpp)
list(FILTER newer_ipmi EXCLUDE REGEX "_(test|fuzz|probe)\\.cpp$")
list(TRANSFORM vestrimo_app_sources PREPEND ${CMAKE_SOURCE_DIR}/vestrimo/ OUTPUT_VARIABLE newer_app)
add_library(vestrimo_newer STATIC ${newer_ipmi} ${newer_app})
target_include_directories(vestrimo_newer PUBLIC ${CMAKE_SOURCE_DIR}/ipmi ${CMAKE_SOURCE_DIR}/vestrimo)
target_compile_definitions(vestrimo_newer PUBLIC VESTRIMO_NEWER_BUILD)
target_link_libraries(vestrimo_newer PUBLIC ${MD_LIBRARY} m)
torq_gtest(vestrimo_newer_build_test SOURCES ${vestrimo_windows}/NewerBuild_test.cpp LIBS vestrimo_newer)
