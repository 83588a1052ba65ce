# The agent's in-band tree is used only by a daemon built with CALVORAN_FORCE_OUT_OF_BAND 0: a test
# build of the daemon (plain, and over the AddressSanitizer core) for the end-to-end tests, which
# learn its path as CALVORAN_INBAND_BIN. Only the update pass is compiled again; the archive's own
# copy of it is then never linked.
function(calvoran_inband_daemon name core e2e)
  add_executable(${name} Calvoran.cpp Calvoran_MainWorker.cpp)
  target_compile_definitions(${name} PRIVATE CALVORAN_FORCE_OUT_OF_BAND=0)
  target_link_libraries(${name} PRIVATE ${core})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME Calvoran
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  target_compile_definitions(${e2e} PRIVATE CALVORAN_INBAND_BIN="$<TARGET_FILE:${name}>")
  add_dependencies(${e2e} ${name})
endfunction()

calvoran_inband_daemon(Calvoran_inband calvoran_core calvoran_e2e_test)
if(TARGET calvoran_core_asan)
  calvoran_inband_daemon(Calvoran_inband_asan calvoran_core_asan calvoran_e2e_asan_test)
endif()
