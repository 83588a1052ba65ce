# The kernel modules' tests, brought in from ../CMakeLists.txt so that they keep its build
# folder: the unit tests of the shared logic, and (with the kernel headers) the boot tests.
set(kernel_tests ${CMAKE_CURRENT_LIST_DIR})

# Unit tests of the flash-header logic and the registry, through a user-space shim.
add_library(kernel_shared_logic STATIC
  helper/fmh.c helper/hal.c ${kernel_tests}/test_shim/kshim.c)
target_include_directories(kernel_shared_logic PUBLIC helper ${kernel_tests}/test_shim)
torq_gtest(kernel_helper_test
  SOURCES ${kernel_tests}/fmh_test.cpp ${kernel_tests}/hal_test.cpp
  LIBS kernel_shared_logic
  LABELS kernel TIMEOUT 60)

if(NOT kernel_abi)
  return()
endif()

# The guest's ioctl tool, static so the busybox initramfs needs no libraries.
function(guest_tool arch cc)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/guest-${arch}/probe)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/guest-${arch}
    COMMAND ${cc} -static -O2 -Wall -Wextra -Werror -o ${out}
            ${kernel_tests}/guest/probe.c
    DEPENDS ${kernel_tests}/guest/probe.c
    VERBATIM)
  add_custom_target(kernel_guest_tool_${arch} ALL DEPENDS ${out})
endfunction()

guest_tool(x86_64 ${CMAKE_C_COMPILER})
guest_tool(armhf arm-linux-gnueabihf-gcc)

# Boot tests: each boots a Debian kernel with a busybox initramfs that loads the modules
# over an MTD device holding test flash images; the guest prints one OK/FAIL line a check.
foreach(arch x86_64 armhf)
  add_test(NAME kernel_boot_${arch}
    COMMAND bash ${kernel_tests}/boot_test.sh
            --arch ${arch}
            --cache ${kernel_cache}
            --modules ${CMAKE_CURRENT_BINARY_DIR}/kbuild-${arch}
            --tool ${CMAKE_CURRENT_BINARY_DIR}/guest-${arch}/probe
            --work ${CMAKE_CURRENT_BINARY_DIR}/boot-${arch})
  set_tests_properties(kernel_boot_${arch} PROPERTIES TIMEOUT 300 LABELS kernel)
endforeach()
