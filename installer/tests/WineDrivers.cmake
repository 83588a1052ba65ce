# The Windows side of the installer's tests, for the mingw sub-builds (the native CTest runs
# the x86_64 builds under wine64, see WineTests.cmake).
set(om_tests ${CMAKE_CURRENT_LIST_DIR})

# Windows-side test drivers: each runs one named case per start (see WineCheck.h).
foreach(driver OmUtils_win OmFiles_win OmDebug_win OmPackage_win OmProcess_win OmUnPack_win OmMsgBox_win
               OmDownload_win OmStub_win)
  add_executable(${driver}_winetest ${om_tests}/${driver}_winetest.cpp ${om_tests}/WineTestVersion.rc)
  # The version resource names its manifest beside it.
  target_include_directories(${driver}_winetest PRIVATE ${om_tests})
  torq_test_flags(${driver}_winetest)
  target_compile_options(${driver}_winetest PRIVATE ${om_strict})
  target_link_libraries(${driver}_winetest PRIVATE ombrel_package)
endforeach()
# The package driver reads a package appended to its own file, signature and all.
target_include_directories(OmPackage_win_winetest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tools)
om_place_pe_header(OmPackage_win_winetest)
# The program a setup package marks, for the tests of the setup step.
add_executable(OmMarked ${om_tests}/tools/OmMarked_win.cpp)
target_compile_options(OmMarked PRIVATE ${om_strict})
# The program an auto-update shuts down and starts again.
add_executable(OmVictim ${om_tests}/tools/OmVictim_win.cpp)
target_compile_options(OmVictim PRIVATE ${om_strict})
