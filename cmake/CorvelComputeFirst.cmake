# When the core's computing libraries are built at another level than the
# rest (the ci preset: -O1 against -O0), an inline function or template both
# use (std::nth_element, a vector's growth, a comparison) is emitted in each,
# and the linker keeps the first copy it reads: the executable's own objects,
# then the -O0 glue archives, before the computing ones. The real-file suites
# ran their medians and sorts unoptimised: a fifth to a quarter of their
# processor time. Each executable that links a computing library reads it
# whole before its own objects, so that its copies are the ones kept; the
# sources built and the sanitizers' checks are the same.

# The targets `target` links, directly or through other targets.
function(corvel_link_closure target out)
  set(seen ${${out}})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(items ${target} LINK_LIBRARIES)
  else()
    get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
  endif()
  foreach(item IN LISTS items)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^::@" OR NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    corvel_link_closure(${item} seen)
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every executable below `dir`.
function(corvel_executables_under dir out)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    corvel_executables_under(${sub} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# `libraries`: the computing libraries, in the order they are read.
function(corvel_link_compute_first)
  set(libraries ${ARGN})
  set(executables)
  corvel_executables_under(${PROJECT_SOURCE_DIR} executables)
  foreach(exe IN LISTS executables)
    set(closure)
    corvel_link_closure(${exe} closure)
    set(archives)
    foreach(library IN LISTS libraries)
      get_target_property(type ${library} TYPE)
      if(library IN_LIST closure AND type STREQUAL "STATIC_LIBRARY")
        list(APPEND archives $<TARGET_FILE:${library}>)
      endif()
    endforeach()
    if(archives)
      target_link_options(${exe} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
    endif()
  endforeach()
endfunction()
