# The stub's code generation: small, without exceptions or thread-safe statics. The i686 stub also leaves out the
# DWARF unwind tables, which only exception handling would read (its exception guard uses the system's
# frame-based handlers); the x86-64 stub keeps its unwind data, which the system's own unwinder needs.
set(BW_STUB_FLAGS -Os -ffunction-sections -fdata-sections -fno-exceptions -fno-threadsafe-statics)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86")
  list(APPEND BW_STUB_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()

# A part of the stub in its own folder: the portable sources (DIR/*.cpp) form bw_<name>_portable, built for every
# target and host-tested; on Windows targets the sources in DIR/win form bw_<name>_win. New files are picked up
# by the globs, so a new unit needs no edit here.
function(bw_component name)
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(bw_${name}_portable STATIC ${portable} ${ARGN})
  target_link_libraries(bw_${name}_portable PUBLIC bw_core)
  target_compile_options(bw_${name}_portable PRIVATE ${BW_WARNINGS})
  if(BW_TARGET_WINDOWS)
    target_compile_options(bw_${name}_portable PRIVATE ${BW_STUB_FLAGS})
    file(GLOB windows CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    if(windows)
      add_library(bw_${name}_win STATIC ${windows})
      target_link_libraries(bw_${name}_win PUBLIC bw_${name}_portable bw_core)
      target_compile_options(bw_${name}_win PRIVATE ${BW_WARNINGS} ${BW_STUB_FLAGS})
    else()
      add_library(bw_${name}_win INTERFACE)
      target_link_libraries(bw_${name}_win INTERFACE bw_${name}_portable bw_core)
    endif()
  endif()
endfunction()
