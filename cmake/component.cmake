# The stub's code generation: small, without exceptions or thread-safe statics. The i686 stub also leaves out the
# DWARF unwind tables, which only exception handling would read (its exception guard uses the system's
# frame-based handlers); the x86-64 stub keeps its unwind data, which the system's own unwinder needs.
set(BW_STUB_FLAGS -Os -ffunction-sections -fno-exceptions -fno-threadsafe-statics)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86")
  list(APPEND BW_STUB_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()

# One layer of the stub in its own folder (see docs/architecture.md): the portable sources (DIR/*.cpp) form
# bw_<name>_portable, built for every target and host-tested; on Windows targets the sources in DIR/win form
# bw_<name>_win. New files are picked up by the globs, so a new unit needs no edit here.
#
#   bw_layer(<name> [USES <lower layer> ...])
#
# USES names the layers below this one that it calls: the portable library links their portable libraries,
# the Windows library their Windows libraries. Nothing links upward, so a call that runs against the layers
# fails to link (the stub's libraries are linked once, in order, without rescanning).
function(bw_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  set(portable_uses bw_core)
  set(windows_uses bw_core_win)
  foreach(lower IN LISTS arg_USES)
    list(PREPEND portable_uses bw_${lower}_portable)
    list(PREPEND windows_uses bw_${lower}_win)
  endforeach()
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(portable)
    add_library(bw_${name}_portable STATIC ${portable})
    target_link_libraries(bw_${name}_portable PUBLIC ${portable_uses})
    target_compile_options(bw_${name}_portable PRIVATE ${BW_WARNINGS})
    if(BW_TARGET_WINDOWS)
      target_compile_options(bw_${name}_portable PRIVATE ${BW_STUB_FLAGS})
    endif()
  else()
    add_library(bw_${name}_portable INTERFACE)
    target_link_libraries(bw_${name}_portable INTERFACE ${portable_uses})
  endif()
  if(BW_TARGET_WINDOWS)
    file(GLOB windows CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    if(windows)
      add_library(bw_${name}_win STATIC ${windows})
      target_link_libraries(bw_${name}_win PUBLIC bw_${name}_portable ${windows_uses})
      target_compile_options(bw_${name}_win PRIVATE ${BW_WARNINGS} ${BW_STUB_FLAGS})
    else()
      add_library(bw_${name}_win INTERFACE)
      target_link_libraries(bw_${name}_win INTERFACE bw_${name}_portable ${windows_uses})
    endif()
  endif()
endfunction()
