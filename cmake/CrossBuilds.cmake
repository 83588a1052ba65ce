# The native build drives the cross builds of the deliverables as sub-builds of this
# same source tree, one per toolchain file present in cmake/. Their outputs land in
# ${CMAKE_BINARY_DIR}/cross/<target>, where the native tests find them
# (TORQ_CROSS_DIR_<target>).
include(ExternalProject)

foreach(target m32 armhf mingw32 mingw64)
  set(toolchain ${CMAKE_SOURCE_DIR}/cmake/Toolchain-${target}.cmake)
  set(TORQ_CROSS_DIR_${target} ${CMAKE_BINARY_DIR}/cross/${target})
  if(EXISTS ${toolchain})
    ExternalProject_Add(cross-${target}
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${TORQ_CROSS_DIR_${target}}
      CMAKE_ARGS -DTORQ_TARGET=${target}
                 -DCMAKE_TOOLCHAIN_FILE=${toolchain}
                 -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON)
  endif()
endforeach()
