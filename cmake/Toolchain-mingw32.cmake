# 32-bit Windows deliverables (OmbrelStub, VESTRIMO32.exe, Kestrup.exe) with mingw-w64.
# The -posix compilers by full name: the -win32 flavour lacks std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TORQ_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)
