# One static library per layer: every .cpp in the layer's folder and its
# sub-folders belongs to it, except in a sub-folder that holds a CMakeLists.txt
# of its own (a layer of its own). Its headers are found by their path from
# the layer's folder ("parts/Header.h"). A layer without a source yet is an
# interface library: its folder, its dependencies and its checks, nothing to
# build.
#
#   quv_add_layer(<target> [ENGINE] [APPLICATION] DEPS <targets...> [INTERFACE <headers...>])
#
# The boundary between the engine and the program:
# - ENGINE marks a layer of the database engine (engine/foundation,
#   engine/storage, engine/sql). Engine layers see each other's headers whole:
#   the SQL layer is the engine and works on pages, tables and cursors.
# - INTERFACE lists the headers of an engine layer that the program may
#   include (for engine/sql: its component and dataset headers, for instance
#   `INTERFACE QUVMain.h QUVDataSet.h`; one in a sub-folder by its path,
#   `parts/Header.h`). They are published as forwarding
#   headers in <build>/interface/<target>/; an engine layer without an
#   INTERFACE list publishes nothing to the program. A published header may
#   include published headers (of its layer or of the engine layers below
#   it), platform headers and private headers of its own folder (found
#   beside it, never by the program's own includes); a header of another
#   engine folder that is not published is not found when the program
#   compiles it. What the program may name is published: an engine layer's
#   published headers reach the program through every layer above it.
# - APPLICATION marks a layer of the program (platform/ui/*, app/*). Its engine
#   DEPS are linked without their include folders: it sees only what those
#   layers publish, plus the platform layers (rtl, os, data) whole. The build
#   checks it: a generated unit per application layer asks for every engine
#   header that is not published and fails to compile if one is found, and
#   a second one includes every published header it can reach, so that
#   each compiles with what the program sees.
# - A target that is not made by quv_add_layer (the program's executable)
#   joins the same rules with quv_application(<target> DEPS <targets...>).
# - quv_forbid_links(<target> <targets...>) fails the configuration when any
#   of the targets is in what <target> links, directly or through others
#   (app/core: no Qt Gui or Widgets).
# Platform layers (platform/rtl, platform/os, platform/data) are neither:
# their folder is their interface.

# With QUV_UNITY_BUILD a library's sources compile QUV_UNITY_BATCH at a time
# as one unit: the test build then parses the common headers a few times
# instead of once per source. Only libraries are batched, since the program's
# build (`make program`) compiles each of their sources alone; test programs
# always compile each source alone, so one that lacks an include fails.
function(_quv_unity target)
  if(QUV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUV_UNITY_BATCH})
    # A batch includes its sources as headers: GCC would warn of every type
    # of a source's anonymous namespace that a test class derives from.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(quv_add_layer target)
  cmake_parse_arguments(L "ENGINE;APPLICATION" "" "DEPS;INTERFACE" ${ARGN})
  _quv_layer_files(_src ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  list(TRANSFORM _src PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(_src)
    add_library(${target} STATIC ${_src})
    # The engine's sources are large units of their own: batching them
    # saves nothing.
    if(NOT L_ENGINE)
      _quv_unity(${target})
    endif()
  else()
    add_library(${target} INTERFACE)
  endif()
  _quv_usage(_usage ${target})
  set_property(GLOBAL APPEND PROPERTY QUV_LAYERS ${target})
  set_target_properties(${target} PROPERTIES QUV_LAYER_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(L_ENGINE)
    set_target_properties(${target} PROPERTIES QUV_ENGINE ON QUV_INTERFACE "${L_INTERFACE}" QUV_DEPS "${L_DEPS}")
    _quv_publish(${target} "${L_INTERFACE}")
  endif()
  target_include_directories(${target} ${_usage} ${CMAKE_CURRENT_SOURCE_DIR})
  if(L_APPLICATION)
    quv_application(${target} DEPS ${L_DEPS})
  else()
    target_link_libraries(${target} ${_usage} ${L_DEPS})
  endif()
endfunction()

# How a target hands its include folders and links on: PUBLIC, or INTERFACE
# for an interface library.
function(_quv_usage out target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    set(${out} INTERFACE PARENT_SCOPE)
  else()
    set(${out} PUBLIC PARENT_SCOPE)
  endif()
endfunction()

# The files of a layer's folder matching `pattern`, by their paths from the
# folder: those of its sub-folders too, but none below a sub-folder that holds
# a CMakeLists.txt (another layer).
# Writes `content` to the generated source `file` only when it differs, so
# that configuring again leaves it, and what it compiles into, as it was.
function(_quv_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} _old)
    if(_old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

function(_quv_layer_files out dir pattern)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/${pattern})
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  foreach(_list ${_lists})
    get_filename_component(_sub ${_list} DIRECTORY)
    string(REGEX REPLACE "([][+.*^$()|?\\])" "\\\\\\1" _sub "${_sub}")
    list(FILTER _files EXCLUDE REGEX "^${_sub}/")
  endforeach()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# Forwarding headers for an engine layer's published headers.
function(_quv_publish target headers)
  set(_dir ${CMAKE_BINARY_DIR}/interface/${target})
  # A header no longer published goes; the others are left as they are when
  # unchanged, so that configuring again rebuilds nothing that includes them.
  file(GLOB_RECURSE _old RELATIVE ${_dir} ${_dir}/*)
  foreach(_h ${_old})
    if(NOT "${_h}" IN_LIST headers)
      file(REMOVE ${_dir}/${_h})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${_dir})
  foreach(_h ${headers})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_h})
      message(FATAL_ERROR "${target} publishes ${_h}, which is not in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    _quv_write_if_changed(${_dir}/${_h} "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${_h}\"\n")
  endforeach()
  set_target_properties(${target} PROPERTIES QUV_INTERFACE_DIR ${_dir})
endfunction()

# The engine layers `layers` stand on, themselves included: the engine
# targets among them and, through each one's DEPS, below them.
function(_quv_engine_closure out)
  set(_result)
  set(_todo ${ARGN})
  while(_todo)
    list(POP_FRONT _todo _layer)
    if(NOT TARGET ${_layer} OR "${_layer}" IN_LIST _result)
      continue()
    endif()
    get_target_property(_engine ${_layer} QUV_ENGINE)
    if(NOT _engine)
      continue()
    endif()
    list(APPEND _result ${_layer})
    get_target_property(_deps ${_layer} QUV_DEPS)
    if(_deps)
      list(APPEND _todo ${_deps})
    endif()
  endwhile()
  set(${out} ${_result} PARENT_SCOPE)
endfunction()

# Links `target` to its DEPS by the program's rules (see above) and adds the
# build check of its boundary.
function(quv_application target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  _quv_usage(_usage ${target})
  set(_platform)
  foreach(_dep ${A_DEPS})
    if(TARGET ${_dep})
      get_target_property(_engine ${_dep} QUV_ENGINE)
    else()
      set(_engine OFF)
    endif()
    if(_engine)
      target_link_libraries(${target} ${_usage} $<LINK_ONLY:${_dep}>)
    else()
      target_link_libraries(${target} ${_usage} ${_dep})
      list(APPEND _platform ${_dep})
    endif()
  endforeach()
  _quv_engine_closure(_layers ${A_DEPS})
  foreach(_layer ${_layers})
    get_target_property(_published ${_layer} QUV_INTERFACE_DIR)
    target_include_directories(${target} ${_usage} ${_published})
  endforeach()
  set_target_properties(${target} PROPERTIES QUV_ENGINE_LAYERS "${_layers}" QUV_PLATFORM_DEPS "${_platform}")
  set_property(GLOBAL APPEND PROPERTY QUV_APPLICATION_TARGETS ${target})
endfunction()

# Links that `target` must never have (see the top of this file); checked by
# quv_check_boundaries once every target is defined.
function(quv_forbid_links target)
  set_property(TARGET ${target} APPEND PROPERTY QUV_FORBIDDEN_LINKS ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUV_FORBIDDING_TARGETS ${target})
endfunction()

# Fails when a target links, directly or through others, one that it must
# not; the message names the chain of links that brings it in.
function(_quv_check_forbidden_links)
  get_property(_targets GLOBAL PROPERTY QUV_FORBIDDING_TARGETS)
  foreach(_target ${_targets})
    _quv_check_links_of(${_target})
  endforeach()
endfunction()

function(_quv_check_links_of _target)
  get_target_property(_forbidden ${_target} QUV_FORBIDDEN_LINKS)
  quv_link_closure(${_target} _names _chains)
  foreach(_name _chain IN ZIP_LISTS _names _chains)
    if("${_name}" IN_LIST _forbidden)
      message(FATAL_ERROR "${_target} must not link ${_name}, and does: ${_chain}")
    endif()
  endforeach()
endfunction()

# Every library `target` links, directly or through others, in the order
# met (`target` first), in `names`, and in `chains` for each the chain of
# links that brings it in ("a -> b -> c"). A name that is no target where
# this is called (one found by find_package in another folder) is listed
# but not followed.
function(quv_link_closure target names chains)
  set(_names)
  set(_chains)
  set(_todo ${target})
  set(_vias ${target})
  list(LENGTH _todo _left)
  while(_left GREATER 0)
    list(POP_FRONT _todo _t)
    list(POP_FRONT _vias _chain)
    if(NOT "${_t}" IN_LIST _names)
      list(APPEND _names ${_t})
      list(APPEND _chains "${_chain}")
      if(TARGET ${_t})
        # A property not set reads as empty here (get_target_property would
        # give a value ending in -NOTFOUND, which is false as a condition).
        get_property(_links TARGET ${_t} PROPERTY INTERFACE_LINK_LIBRARIES)
        get_target_property(_type ${_t} TYPE)
        get_target_property(_imported ${_t} IMPORTED)
        if(NOT _type STREQUAL "INTERFACE_LIBRARY" AND NOT _imported)
          get_property(_own TARGET ${_t} PROPERTY LINK_LIBRARIES)
          list(APPEND _links ${_own})
        endif()
        foreach(_item ${_links})
          # The names inside generator expressions, such as $<LINK_ONLY:name>.
          while(_item MATCHES "\\$<[^$<>]*>")
            string(REGEX REPLACE "\\$<[^:$<>]*:?([^$<>]*)>" "\\1" _item "${_item}")
          endwhile()
          string(REPLACE "," ";" _split "${_item}")
          foreach(_name ${_split})
            list(APPEND _todo ${_name})
            list(APPEND _vias "${_chain} -> ${_name}")
          endforeach()
        endforeach()
      endif()
    endif()
    list(LENGTH _todo _left)
  endwhile()
  set(${names} ${_names} PARENT_SCOPE)
  set(${chains} ${_chains} PARENT_SCOPE)
endfunction()

# Called once every layer is defined: a compile-only unit per application
# target that fails when any unpublished engine header can be included with
# the include folders that target or its users compile with.
function(quv_check_boundaries)
  _quv_check_forbidden_links()
  get_property(_layers GLOBAL PROPERTY QUV_LAYERS)
  get_property(_apps GLOBAL PROPERTY QUV_APPLICATION_TARGETS)
  set(_probe "// Generated: the program's layers must not reach the engine's private headers.\n")
  foreach(_layer ${_layers})
    get_target_property(_engine ${_layer} QUV_ENGINE)
    if(NOT _engine)
      continue()
    endif()
    get_target_property(_dir ${_layer} QUV_LAYER_DIR)
    get_target_property(_published ${_layer} QUV_INTERFACE)
    _quv_layer_files(_headers ${_dir} *.h)
    foreach(_h ${_headers})
      if(_published AND "${_h}" IN_LIST _published)
        continue()
      endif()
      string(APPEND _probe "#if __has_include(\"${_h}\")\n#error \"${_h} of ${_layer} is private to the engine\"\n#endif\n")
    endforeach()
  endforeach()
  set(_file ${CMAKE_BINARY_DIR}/interface/BoundaryProbe.cpp)
  _quv_write_if_changed(${_file} "${_probe}")
  foreach(_app ${_apps})
    # Every header the engine publishes to this target, each compiled with
    # only what the target sees.
    get_target_property(_layers ${_app} QUV_ENGINE_LAYERS)
    set(_includes "// Generated: every engine header published to ${_app} compiles with what it sees.\n")
    foreach(_layer ${_layers})
      get_target_property(_published ${_layer} QUV_INTERFACE)
      foreach(_h ${_published})
        string(APPEND _includes "#include \"${_h}\"\n")
      endforeach()
    endforeach()
    set(_unit ${CMAKE_BINARY_DIR}/interface/${_app}_Published.cpp)
    _quv_write_if_changed(${_unit} "${_includes}")
    add_library(${_app}_boundary OBJECT ${_file} ${_unit})
    _quv_usage(_usage ${_app})
    if(_usage STREQUAL "INTERFACE")
      set(_seen INTERFACE_INCLUDE_DIRECTORIES)
    else()
      set(_seen INCLUDE_DIRECTORIES)
    endif()
    target_include_directories(${_app}_boundary PRIVATE $<TARGET_PROPERTY:${_app},${_seen}>)
    get_target_property(_platform ${_app} QUV_PLATFORM_DEPS)
    if(_platform)
      target_link_libraries(${_app}_boundary PRIVATE ${_platform})
    endif()
    add_dependencies(${_app} ${_app}_boundary)
  endforeach()
endfunction()

# One test program per library: every .cpp in the test folder.
function(quv_add_tests target)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${_src})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  # Listing the tests of a large sanitizer build on a busy machine can take
  # longer than the default five seconds.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()
