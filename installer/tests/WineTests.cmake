# Checks of the Windows builds, run from the native CTest (brought in from ../CMakeLists.txt,
# so that they keep its build folder):
# - the i686 deliverable is a PE32 GUI program importing only system DLLs;
# - the x86_64 test drivers run under wine64 in a prefix that a fixture creates once per
#   CTest run and deletes at the end, with one persistent wineserver.
set(om_mingw32 ${CMAKE_BINARY_DIR}/cross/mingw32/installer)
set(om_mingw64 ${CMAKE_BINARY_DIR}/cross/mingw64/installer)
set(om_wine ${CMAKE_CURRENT_LIST_DIR}/winetest.sh)
set(om_prefix ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Toolchain-mingw32.cmake)
  add_test(NAME installer_stub_is_pe32_gui
    COMMAND sh -c "file -b \"$1\" | grep -q '^PE32 executable (GUI) Intel 80386'" sh ${om_mingw32}/OmbrelStub.exe)
  # Only DLLs every Windows has: no mingw runtime, no zlib DLL.
  add_test(NAME installer_stub_imports_system_dlls_only
    COMMAND sh -c "dlls=$(i686-w64-mingw32-objdump -p \"$1\" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); \
echo \"$dlls\"; [ -n \"$dlls\" ] && ! echo \"$dlls\" | grep -qvxE 'kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|version.dll|msvcrt.dll|comctl32.dll|ole32.dll|wininet.dll|shlwapi.dll'"
      sh ${om_mingw32}/OmbrelStub.exe)
  # WinINet is linked for the functions the downloads call directly.
  add_test(NAME installer_stub_imports_wininet
    COMMAND sh -c "i686-w64-mingw32-objdump -p \"$1\" | grep -qi 'DLL Name: wininet.dll'" sh ${om_mingw32}/OmbrelStub.exe)
  # The version resource and the program's own icon, by their resource names.
  add_test(NAME installer_stub_has_version_and_icon
    COMMAND python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); \
sys.exit(0 if 'VS_VERSION_INFO'.encode('utf-16-le') in d and 'MAINICON'.encode('utf-16-le') in d else 1)"
      ${om_mingw32}/OmbrelStub.exe)
  set_tests_properties(installer_stub_is_pe32_gui installer_stub_imports_system_dlls_only installer_stub_imports_wininet
                       installer_stub_has_version_and_icon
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
             LanguageFromLocale Wow64Helpers StandardFolders WaitsPumpMessages ProcessSwitches AuConfigThroughProfileApi)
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

foreach(name RunCapturedOutputAndExitCode RunCapturedExitCode259 RunCapturedStartFailures RunCapturedAbortAndTimeLimit
             MacrosExpandToSystemFolders)
  om_wine_case(OmProcess_win_winetest ${name})
endforeach()
# The child programs' windows share one class and title on the desktop.
foreach(name FindsAndClosesMainWindow TerminatesByName WaitsAreBounded FullPathOnlyReachesOnlyTheNamedProgram)
  om_wine_case(OmProcess_win_winetest ${name} LOCK om_child_windows)
endforeach()

# ---- the message box and extraction ----
# Boxes are found by class on the whole desktop: one test with boxes at a time.
foreach(name MsgBoxHeadingAndMarkup MsgBoxButtonsAndResults MsgBoxCaptionsKeysAndCloses MsgBoxInformDialog)
  om_wine_case(OmMsgBox_win_winetest ${name} LOCK om_boxes)
endforeach()
# Packages made by ompack on the x86_64 stub, unpacked by the driver, compared natively.
add_test(NAME installer_wine_Extraction
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tools/extract_winetest.sh ${om_wine} ${om_prefix} $<TARGET_FILE:ompack>
          ${om_mingw64}/OmUnPack_win_winetest.exe ${om_mingw64}/OmbrelStub.exe ${CMAKE_CURRENT_BINARY_DIR}/extract_work)
set_tests_properties(installer_wine_Extraction PROPERTIES
  FIXTURES_REQUIRED om_wine TIMEOUT 300 LABELS "installer;wine" RESOURCE_LOCK om_boxes)

# The setup's main road: the stub with a package whose command is the marked test program.
add_test(NAME installer_wine_SetupMainRoad
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tools/setup_winetest.sh ${om_wine} ${om_prefix} $<TARGET_FILE:ompack>
          ${om_mingw64}/OmbrelStub.exe ${om_mingw64}/OmMarked.exe ${om_mingw64}/OmStub_win_winetest.exe
          ${CMAKE_CURRENT_BINARY_DIR}/setup_work)
# About thirty runs of Windows programs, slow downloads among them: 160 s on two busy cores.
set_tests_properties(installer_wine_SetupMainRoad PROPERTIES
  FIXTURES_REQUIRED om_wine TIMEOUT 600 LABELS "installer;wine" RESOURCE_LOCK om_boxes)

# Downloads against a loopback HTTP server.
add_test(NAME installer_wine_Download
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tools/download_winetest.sh ${om_wine} ${om_prefix}
          ${om_mingw64}/OmDownload_win_winetest.exe ${CMAKE_CURRENT_BINARY_DIR}/download_work)
set_tests_properties(installer_wine_Download PROPERTIES FIXTURES_REQUIRED om_wine TIMEOUT 300 LABELS "installer;wine")

# ---- the package reader on the real programs ----
# ompack appends the sample package (installer/tools/SamplePackage.h) to the x86_64 stub and to the
# package test driver, with and without signature bytes after it. Each file is written
# beside and renamed into place: a run in the same build tree may be reading the last ones.
set(om_packages ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(om_signature 4096)
add_test(NAME installer_package_files
  COMMAND sh -c "mkdir -p \"$1\" && \"$2\" sample \"$3\" \"$1/stub_packed.exe.$$\" && \
\"$2\" sample \"$3\" \"$1/stub_signed.exe.$$\" $5 && \"$2\" sample \"$4\" \"$1/driver_signed.exe.$$\" $5 && \
for f in stub_packed stub_signed driver_signed; do mv -f \"$1/$f.exe.$$\" \"$1/$f.exe\"; done"
    sh ${om_packages} $<TARGET_FILE:ompack> ${om_mingw64}/OmbrelStub.exe ${om_mingw64}/OmPackage_win_winetest.exe
    ${om_signature})
set_tests_properties(installer_package_files PROPERTIES FIXTURES_SETUP om_packages TIMEOUT 60 LABELS "installer;wine")

# om_wine_program(NAME EXE ARGS...): one run of a Windows program that needs the packages.
function(om_wine_program name exe)
  add_test(NAME installer_wine_${name} COMMAND ${om_wine} run ${om_prefix} ${exe} ${ARGN})
  set_tests_properties(installer_wine_${name} PROPERTIES
    FIXTURES_REQUIRED "om_wine;om_packages" TIMEOUT 120 LABELS "installer;wine")
endfunction()
set(om_package_driver ${om_mingw64}/OmPackage_win_winetest.exe)
om_wine_program(StubPackage ${om_package_driver} SamplePackage Z:${om_packages}/stub_packed.exe 0)
om_wine_program(SignedStubPackage ${om_package_driver} SamplePackage Z:${om_packages}/stub_signed.exe ${om_signature})
# A German user gets the package's German section (wine takes the user's locale from LC_ALL).
om_wine_program(GermanUserPackage ${om_package_driver} SamplePackage Z:${om_packages}/stub_packed.exe 0 GERMAN)
set_tests_properties(installer_wine_GermanUserPackage PROPERTIES ENVIRONMENT "LC_ALL=de_DE.UTF-8")
om_wine_program(OwnSignedPackage ${om_packages}/driver_signed.exe OwnPackage - ${om_signature})
om_wine_program(SpaceNeededFollowsClusterSize ${om_package_driver} SpaceNeededFollowsClusterSize
                Z:${om_packages}/stub_packed.exe)
# The stub still loads and runs with its header moved and a signed package appended: it
# unpacks the sample and tries its command, whose bytes are no program, so it ends with
# the runtime's failure code 1 (a package it could not read would show a box instead).
add_test(NAME installer_wine_PackagedStubRuns
  COMMAND sh -c "\"$1\" run \"$2\" \"$3\"; [ $? = 1 ]" sh ${om_wine} ${om_prefix} ${om_packages}/stub_signed.exe)
set_tests_properties(installer_wine_PackagedStubRuns PROPERTIES
  FIXTURES_REQUIRED "om_wine;om_packages" TIMEOUT 120 LABELS "installer;wine")

# The post-link step on both Windows builds of the stub.
foreach(target mingw32 mingw64)
  add_test(NAME installer_stub_pe_header_placed_${target}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tools/place_pe_header.py --check
            ${CMAKE_BINARY_DIR}/cross/${target}/installer/OmbrelStub.exe)
  set_tests_properties(installer_stub_pe_header_placed_${target} PROPERTIES TIMEOUT 30 LABELS "installer;windows")
endforeach()

# The auto-update agent: agent folders with ompack's agent program, the loopback HTTP server
# for the INFO, UPDATE and INFORM files, the driver as observer and user. Its boxes are found
# by class on the whole desktop, and the X_ copy ends with the delete batch.
foreach(group update shutdown failures inform interactive testmode hostile)
  add_test(NAME installer_wine_Agent_${group}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tools/agent_winetest.sh ${om_wine} ${om_prefix} $<TARGET_FILE:ompack>
            ${om_mingw64}/OmbrelStub.exe ${om_mingw64}/OmMarked.exe ${om_mingw64}/OmStub_win_winetest.exe
            ${om_mingw64}/OmVictim.exe ${CMAKE_CURRENT_BINARY_DIR}/agent_work ${group})
  set_tests_properties(installer_wine_Agent_${group} PROPERTIES
    FIXTURES_REQUIRED om_wine TIMEOUT 300 LABELS "installer;wine" RESOURCE_LOCK "om_boxes;om_delete_batch")
endforeach()
