# Checks of the Windows builds, run from the native CTest:
# - the i686 deliverable is a PE32 GUI program importing only system DLLs;
# - the x86_64 test drivers run under wine64 in a prefix that a fixture creates once per
#   CTest run and deletes at the end, with one persistent wineserver.
set(om_mingw32 ${CMAKE_BINARY_DIR}/cross/mingw32/installer)
set(om_mingw64 ${CMAKE_BINARY_DIR}/cross/mingw64/installer)
set(om_wine ${CMAKE_CURRENT_SOURCE_DIR}/winetest.sh)
set(om_prefix ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw32.cmake)
  add_test(NAME installer_stub_is_pe32_gui
    COMMAND sh -c "file -b \"$1\" | grep -q '^PE32 executable (GUI) Intel 80386'" sh ${om_mingw32}/OmbrelStub.exe)
  # Only DLLs every Windows has: no mingw runtime, no zlib DLL.
  add_test(NAME installer_stub_imports_system_dlls_only
    COMMAND sh -c "dlls=$(i686-w64-mingw32-objdump -p \"$1\" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); \
echo \"$dlls\"; [ -n \"$dlls\" ] && ! echo \"$dlls\" | grep -qvxE 'kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|version.dll|msvcrt.dll|comctl32.dll|ole32.dll|wininet.dll|shlwapi.dll'"
      sh ${om_mingw32}/OmbrelStub.exe)
  set_tests_properties(installer_stub_is_pe32_gui installer_stub_imports_system_dlls_only
    PROPERTIES TIMEOUT 30 LABELS "installer;windows")
endif()

if(NOT EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw64.cmake)
  return()
endif()

add_test(NAME installer_wine_prefix_setup COMMAND ${om_wine} setup ${om_prefix})
set_tests_properties(installer_wine_prefix_setup PROPERTIES
  FIXTURES_SETUP om_wine TIMEOUT 300 LABELS "installer;wine" RESOURCE_LOCK om_wineserver)
add_test(NAME installer_wine_prefix_cleanup COMMAND ${om_wine} cleanup ${om_prefix})
set_tests_properties(installer_wine_prefix_cleanup PROPERTIES
  FIXTURES_CLEANUP om_wine TIMEOUT 120 LABELS "installer;wine" RESOURCE_LOCK om_wineserver)

# om_wine_case(DRIVER CASE [LOCK resource]): one named case of a test driver.
function(om_wine_case driver name)
  cmake_parse_arguments(C "" "LOCK" "" ${ARGN})
  set(test installer_wine_${name})
  add_test(NAME ${test} COMMAND ${om_wine} run ${om_prefix} ${om_mingw64}/${driver}.exe ${name})
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED om_wine TIMEOUT 120 LABELS "installer;wine")
  if(C_LOCK)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK ${C_LOCK})
  endif()
endfunction()

foreach(name WindowsVersionAndBuild WindowsVersionOnNewerSystems OwnVersionFromResource ProgramFilesFolder IniRoundTrip RegistryReads
             LanguageFromLocale Wow64Helpers StandardFolders WaitsPumpMessages ProcessSwitches)
  om_wine_case(OmUtils_win_winetest ${name})
endforeach()

foreach(name ReadAndWriteTexts DeletesNestedTree DeleteTreeLeavesLinkTargetsAlone FreeSpaceAndDriveRoots)
  om_wine_case(OmFiles_win_winetest ${name})
endforeach()
# The batch file has one fixed name in the temporary folder.
foreach(name SelfDeletingBatch SelfDeletingBatchShortNames SelfDeletingBatchGivesUp)
  om_wine_case(OmFiles_win_winetest ${name} LOCK om_delete_batch)
endforeach()

# One viewer window class for the whole desktop.
foreach(name NoViewerDropsOutput ViewerReceivesLongLinesInPieces)
  om_wine_case(OmDebug_win_winetest ${name} LOCK om_debug_viewer)
endforeach()
om_wine_case(OmDebug_win_winetest TraceFileMode LOCK om_trace_file)
