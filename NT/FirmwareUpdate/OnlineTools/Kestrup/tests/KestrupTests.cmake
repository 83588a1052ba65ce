# Kestrup's tests, brought in from ../CMakeLists.txt so that they keep its build folder:
# on the mingw64 sub-build the stand-ins for curl.exe and VESTRIMO32.exe, natively the unit
# tests, the end-to-end runs against the stand-in web server and the test BMC, and the
# checks of the Windows builds.
set(kestrup_tests ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  # Stand-ins for curl.exe and VESTRIMO32.exe that the wine tests place beside Kestrup.exe.
  foreach(name curl VESTRIMO32)
    add_executable(kestrup_standin_${name} ${kestrup_tests}/standin_win.cpp)
    target_compile_options(kestrup_standin_${name} PRIVATE ${kestrup_strict})
    set_target_properties(kestrup_standin_${name} PROPERTIES OUTPUT_NAME ${name}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standins)
  endforeach()
  return()
endif()

torq_gtest(kestrup_test SOURCES ${kestrup_tests}/Kestrup_test.cpp LIBS kestrupcore LABELS kestrup TIMEOUT 60)

# End-to-end: the program with the real curl against our HTTPS stand-in of the BMC's web
# update interface; one CTest test per group so that they run side by side.
if(TORQ_NATIVE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(kestrup_m32 ${CMAKE_BINARY_DIR}/cross/m32/NT/FirmwareUpdate/OnlineTools/Kestrup/Kestrup)
  foreach(group CommandLineTests WebClientTests SoundnessTests SequenceTests I386Tests)
    add_test(NAME kestrup_e2e_${group}
             COMMAND ${Python3_EXECUTABLE} ${kestrup_tests}/kestrup_e2e.py
                     --kestrup $<TARGET_FILE:Kestrup> --kestrup32 ${kestrup_m32} ${group})
    set_tests_properties(kestrup_e2e_${group} PROPERTIES TIMEOUT 300 LABELS kestrup)
  endforeach()

  # The same with the real IPMI tool (both builds) against the test BMC and its plugin.
  if(TARGET VESTRIMO64 AND TARGET testbmc_plugin)
    add_test(NAME kestrup_e2e_SimulatorTests
             COMMAND ${Python3_EXECUTABLE} ${kestrup_tests}/kestrup_e2e.py
                     --kestrup $<TARGET_FILE:Kestrup> --kestrup32 ${kestrup_m32}
                     --vestrimo $<TARGET_FILE:VESTRIMO64>
                     --vestrimo32 ${CMAKE_BINARY_DIR}/cross/m32/vestrimo/VESTRIMO32
                     --testbmc ${CMAKE_SOURCE_DIR}/platform/testbmc SimulatorTests)
    set_tests_properties(kestrup_e2e_SimulatorTests PROPERTIES TIMEOUT 600 LABELS kestrup
                         ENVIRONMENT TESTBMC_PLUGIN=$<TARGET_FILE:testbmc_plugin>)
  endif()

  # Windows: the i686 deliverable is checked as a file, the x86_64 build of the same
  # sources runs under wine64 in the installer's shared prefix (fixture om_wine).
  set(kestrup_win_dir NT/FirmwareUpdate/OnlineTools/Kestrup)
  if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw32.cmake)
    set(kestrup_exe32 ${CMAKE_BINARY_DIR}/cross/mingw32/${kestrup_win_dir}/Kestrup.exe)
    add_test(NAME kestrup_exe_is_pe32_console
      COMMAND sh -c "file -b \"$1\" | grep -q '^PE32 executable (console) Intel 80386'" sh ${kestrup_exe32})
    # Only DLLs every Windows has: no mingw runtime DLLs.
    add_test(NAME kestrup_exe_imports_system_dlls_only
      COMMAND sh -c "dlls=$(i686-w64-mingw32-objdump -p \"$1\" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); \
echo \"$dlls\"; [ -n \"$dlls\" ] && ! echo \"$dlls\" | grep -qvxE 'kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll'"
        sh ${kestrup_exe32})
    add_test(NAME kestrup_exe_version_resource
      COMMAND ${Python3_EXECUTABLE} ${kestrup_tests}/pe_version.py ${kestrup_exe32}
              2.2.0.0 InternalName=Kestrup OriginalFilename=Kestrup.exe)
    set_tests_properties(kestrup_exe_is_pe32_console kestrup_exe_imports_system_dlls_only kestrup_exe_version_resource
      PROPERTIES TIMEOUT 30 LABELS "kestrup;windows")
  endif()
  set(kestrup_winetest ${CMAKE_SOURCE_DIR}/installer/tests/winetest.sh)
  if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw64.cmake AND EXISTS ${kestrup_winetest})
    set(kestrup_mingw64 ${CMAKE_BINARY_DIR}/cross/mingw64/${kestrup_win_dir})
    foreach(group CommandLineTests QuotingTests SequenceTests)
      add_test(NAME kestrup_wine_${group}
        COMMAND ${Python3_EXECUTABLE} ${kestrup_tests}/kestrup_wine.py
                --winetest ${kestrup_winetest} --prefix ${CMAKE_BINARY_DIR}/installer/wineprefix
                --kestrup ${kestrup_mingw64}/Kestrup.exe --standins ${kestrup_mingw64}/standins ${group})
      set_tests_properties(kestrup_wine_${group} PROPERTIES
        FIXTURES_REQUIRED om_wine TIMEOUT 300 LABELS "kestrup;wine")
    endforeach()
    # With the real VESTRIMO32.exe beside it, against the test BMC.
    if(TARGET testbmc_plugin)
      add_test(NAME kestrup_wine_SimulatorTests
        COMMAND ${Python3_EXECUTABLE} ${kestrup_tests}/kestrup_wine.py
                --winetest ${kestrup_winetest} --prefix ${CMAKE_BINARY_DIR}/installer/wineprefix
                --kestrup ${kestrup_mingw64}/Kestrup.exe --standins ${kestrup_mingw64}/standins
                --vestrimo32exe ${CMAKE_BINARY_DIR}/cross/mingw64/vestrimo/VESTRIMO32.exe
                --testbmc ${CMAKE_SOURCE_DIR}/platform/testbmc SimulatorTests)
      set_tests_properties(kestrup_wine_SimulatorTests PROPERTIES
        FIXTURES_REQUIRED om_wine TIMEOUT 300 LABELS "kestrup;wine"
        ENVIRONMENT TESTBMC_PLUGIN=$<TARGET_FILE:testbmc_plugin>)
    endif()
  endif()
endif()
