# Layers that the build enforces.
#
# The folders are layers, each using only those below it:
#   base -> os -> ipc, component, desktop -> client, certstore
#        -> services, tools, components -> broker
# and no target may include a header of a layer above its own, nor of a
# folder whose library it does not link. So nobody's include path is the
# source root. Each target that compiles our code gets a folder of its own in
# the build tree, layers/<target>/, that holds a symbolic link to each source
# folder of its own sources, at that folder's place in the tree (a folder
# comes with its sub-folders):
#   build/layers/qs_os/os -> <source>/os
# That folder is the target's include path, and a library hands it on as it
# hands on its other usage requirements (PUBLIC): a target sees its own
# folders, those of the libraries it links, and those that they link
# publicly, never those that they link privately. A program or a module keeps
# its folder to itself. `#include "services/x.h"` in a target that does not
# link qs_services fails: "services/x.h: No such file or directory". Suites,
# benchmarks and fuzz targets also see tests/support, whose helpers are
# partly headers alone.
#
# An include with ".." in it ("../os/x.h", <base/../os/x.h>) would get past
# the links: the compiler looks beside the including file first, and ".."
# after a link leads back into the source tree. So would a full path. The
# build refuses both: the target qs_include_check runs this file as a script
# over every source folder whenever a file there changes.
#
# A library that links one of a layer at or above its own (os linking
# certstore) would hand it its folders; configuring refuses it, naming both.
#
# Nothing is needed for a new target: qs_enforce_layers(), at the end of the
# top-level CMakeLists.txt, treats every target of the tree.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DQS_ROOT=<source root> -DQS_FOLDERS=<folder;...> -DQS_STAMP=<file> -P layers.cmake
  set(refused)
  foreach(folder IN LISTS QS_FOLDERS)
    file(GLOB_RECURSE files ${QS_ROOT}/${folder}/*.h ${QS_ROOT}/${folder}/*.cpp ${QS_ROOT}/${folder}/*.c)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*(\"/|[\"<]([^\">]*/)?\\.\\.[/\">])")
      foreach(include IN LISTS includes)
        file(RELATIVE_PATH name ${QS_ROOT} ${file})
        string(STRIP "${include}" include)
        list(APPEND refused "  ${name}: ${include}")
      endforeach()
    endforeach()
  endforeach()
  if(refused)
    list(JOIN refused "\n" refused)
    message(FATAL_ERROR "An include with \"..\" or a full path gets past the layers:\n${refused}\n"
                        "Name the header from the top of the tree (\"base/trace.h\"), in a target that "
                        "links the header's library (cmake/layers.cmake).")
  endif()
  file(TOUCH ${QS_STAMP})
  return()
endif()

# The source folders, relative to the source root, that hold the target's
# own sources (also those it hands on to whoever links it), outermost only.
function(_qs_own_folders target result)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folders)
  foreach(property SOURCES INTERFACE_SOURCES)
    get_target_property(sources ${target} ${property})
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      # Objects of other targets, and files the build makes, are not ours.
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE file)
      cmake_path(GET file PARENT_PATH folder)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${folder} NORMALIZE generated)
      if(NOT generated)
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
        list(APPEND folders ${folder})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(outermost)
  foreach(folder IN LISTS folders)
    if(folder STREQUAL "" OR folder MATCHES "^\\.\\./")
      message(FATAL_ERROR "${target}: a source outside the folders of the tree (${folder}); see cmake/layers.cmake")
    endif()
    set(inner FALSE)
    foreach(other IN LISTS folders)
      if(folder MATCHES "^${other}/")
        set(inner TRUE)
      endif()
    endforeach()
    if(NOT inner)
      list(APPEND outermost ${folder})
    endif()
  endforeach()
  set(${result} ${outermost} PARENT_SCOPE)
endfunction()

# Gives `target` its layer folder as its include path.
function(_qs_layer target)
  _qs_own_folders(${target} folders)
  if(NOT folders)
    return()
  endif()
  set(links ${folders})
  if(folders MATCHES "(^|;)(tests|bench|fuzz)(/|;|$)" AND NOT "tests/support" IN_LIST folders)
    list(APPEND links tests/support)
  endif()
  set(layer ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder IN LISTS links)
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${layer}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${layer}/${folder} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${layer})
  elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
    target_include_directories(${target} PUBLIC ${layer})
  else()
    target_include_directories(${target} PRIVATE ${layer})
  endif()
  set_property(GLOBAL APPEND PROPERTY QS_SOURCE_FOLDERS ${folders})
endfunction()

# The layer of each top folder; a library may link only libraries of lower
# layers (or of its own folder). Suites, tools of the tree's edge and the
# broker sit above every library.
set(_QS_LAYER_RANKS base=0 os=1 ipc=2 component=2 desktop=2 client=3 certstore=3
    services=4 tools=4 components=4 broker=5)

# The top folder of the tree that defines `target` ("" for the root).
function(_qs_top_folder target result)
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${source_dir})
  string(REGEX REPLACE "/.*" "" top "${folder}")
  set(${result} "${top}" PARENT_SCOPE)
endfunction()

function(_qs_rank target result)
  _qs_top_folder(${target} top)
  set(rank "")
  foreach(entry IN LISTS _QS_LAYER_RANKS)
    if(entry MATCHES "^${top}=([0-9]+)$")
      set(rank ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${result} "${rank}" PARENT_SCOPE)
endfunction()

# Refuses a library of ours that links one of a layer at or above its own in
# another folder: the include folders would let the upper headers in.
function(_qs_check_links target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC|SHARED|OBJECT|INTERFACE)_LIBRARY$")
    return()
  endif()
  _qs_rank(${target} rank)
  if(rank STREQUAL "")
    return()
  endif()
  _qs_top_folder(${target} top)
  set(linked)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    if(libraries)
      list(APPEND linked ${libraries})
    endif()
  endforeach()
  foreach(library IN LISTS linked)
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(imported ${library} IMPORTED)
    if(imported)
      continue()
    endif()
    _qs_top_folder(${library} other_top)
    if(top STREQUAL other_top)
      continue()
    endif()
    _qs_rank(${library} other_rank)
    if(NOT other_rank STREQUAL "" AND NOT other_rank LESS rank)
      message(FATAL_ERROR "${target} (${top}/) links ${library} (${other_top}/), a layer not below its own; "
                          "move what both need down a layer (cmake/layers.cmake)")
    endif()
  endforeach()
endfunction()

# Every target defined in `dir` and the folders below it.
function(_qs_targets_below dir result)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _qs_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()

# Gives every target of the tree its layer folder, and adds the check of
# includes that climb. Call once, after every folder has been added.
function(qs_enforce_layers)
  # Made anew at each configure; the links are removed, never followed.
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/layers)
  _qs_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY)$")
      _qs_layer(${target})
      _qs_check_links(${target})
    endif()
  endforeach()

  get_property(folders GLOBAL PROPERTY QS_SOURCE_FOLDERS)
  list(REMOVE_DUPLICATES folders)
  set(files)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layers/includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DQS_ROOT=${PROJECT_SOURCE_DIR} "-DQS_FOLDERS=${folders}" -DQS_STAMP=${stamp}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${files} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Checking that no include climbs out of the layers"
    VERBATIM)
  add_custom_target(qs_include_check ALL DEPENDS ${stamp})
endfunction()
