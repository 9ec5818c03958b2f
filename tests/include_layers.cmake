# The includes run downward only, and no file includes itself again
# through others.  Run as a test:
#
#   cmake -DSOURCE_DIR=<the source tree> -P tests/include_layers.cmake
#
# Reads every #include of src/ and python/ (and of tests/, bench/ and
# fuzz/, which may include anything but take part in the check for
# circles), resolves each quoted one as the compiler does (beside the
# including file, then in the folders the build searches: src/, tests/ and
# the generated headers), and fails naming each include that
# crosses a layer, each that names no file of the tree, and each circle.
#
# Limits: it reads lines, not the preprocessor, so an include under #if
# counts as taken (stricter, never looser).  Angle-bracket includes are the
# standard library's and the system's but for the libraries listed in
# third_party below, which only their layers may use.

cmake_minimum_required(VERSION 3.16)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P include_layers.cmake")
endif()
get_filename_component(root "${SOURCE_DIR}" REALPATH)

# What each layer may include besides itself.  A layer is the first of
# these folders that holds the file; a file of src/ in none of them fails,
# so that a new folder gets its rule here.
set(layers src/core/converter src/core/planner src/platform src/audio src/cli src/plan python tests bench fuzz)
set(may_src/core/converter "")
set(may_src/core/planner src/core/converter)
set(may_src/platform "")
set(may_src/audio src/core/converter src/core/planner src/platform)
set(may_src/cli src/core/converter src/platform)
set(may_src/plan src/core/converter src/core/planner src/audio src/platform)
set(may_python src/core/converter src/core/planner src/platform src/audio src/cli src/plan)
set(anything tests bench fuzz)

# Headers that the build writes, as the folder of the file they come from.
set(generated_core/converter/version.h src/core/converter/version.h.in)

# Third-party libraries, by the start of their include, and the layers
# that may use them (tests, bench and fuzz may use any).
set(third_party "pybind11/" "nlohmann/" "CLI/" "fftw3" "sndfile" "gtest/" "gmock/")
set(users_pybind11/ python)
set(users_nlohmann/ src/plan python)
set(users_CLI/ src/plan)
set(users_fftw3 src/audio)
set(users_sndfile src/audio)
set(users_gtest/ "")
set(users_gmock/ "")

function(layer_of relative out)
  foreach(layer ${layers})
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${relative}" 0 ${length} start)
    if(start STREQUAL "${layer}/")
      set(${out} "${layer}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# What takes part in the check for circles: each file, or with -DUNITS=ON
# each unit, a header and the source file of its name counted as one (an
# include of the header then stands for one of everything the source
# includes).
function(unit_of relative out)
  if(UNITS)
    get_filename_component(folder "${relative}" DIRECTORY)
    get_filename_component(stem "${relative}" NAME_WE)
    set(${out} "${folder}/${stem}" PARENT_SCOPE)
  else()
    set(${out} "${relative}" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE "${root}"
  "${root}/src/*.h" "${root}/src/*.hpp" "${root}/src/*.cpp" "${root}/src/*.in"
  "${root}/python/*.h" "${root}/python/*.cpp"
  "${root}/tests/*.h" "${root}/tests/*.cpp"
  "${root}/bench/*.h" "${root}/bench/*.cpp"
  "${root}/fuzz/*.h" "${root}/fuzz/*.cpp")
list(SORT files)

set(problems "")
set(nodes "")
foreach(file ${files})
  layer_of("${file}" layer)
  if(layer STREQUAL "")
    list(APPEND problems "${file}: in no layer of tests/include_layers.cmake; give its folder a rule there")
    continue()
  endif()
  unit_of("${file}" node)
  if(NOT node IN_LIST nodes)
    list(APPEND nodes "${node}")
    set(edges_${node} "")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      set(target "")
      if(EXISTS "${root}/${folder}/${name}" AND NOT IS_DIRECTORY "${root}/${folder}/${name}")
        get_filename_component(target "${root}/${folder}/${name}" REALPATH)
      elseif(EXISTS "${root}/src/${name}" AND NOT IS_DIRECTORY "${root}/src/${name}")
        get_filename_component(target "${root}/src/${name}" REALPATH)
      elseif(EXISTS "${root}/tests/${name}" AND NOT IS_DIRECTORY "${root}/tests/${name}")
        # The reference generator's folder, which its users search.
        get_filename_component(target "${root}/tests/${name}" REALPATH)
      elseif(DEFINED generated_${name})
        set(target "${root}/${generated_${name}}")
      endif()
      if(target STREQUAL "")
        list(APPEND problems "${file}: includes \"${name}\", which is no file of the tree")
        continue()
      endif()
      file(RELATIVE_PATH target "${root}" "${target}")
      if(target MATCHES "^\\.\\./")
        list(APPEND problems "${file}: includes \"${name}\", outside the tree")
        continue()
      endif()
      layer_of("${target}" target_layer)
      if(NOT target_layer STREQUAL layer AND NOT layer IN_LIST anything
         AND NOT target_layer IN_LIST may_${layer})
        if(may_${layer} STREQUAL "")
          set(allowed "only itself")
        else()
          string(REPLACE ";" ", " allowed "itself, ${may_${layer}}")
        endif()
        list(APPEND problems
          "${file}: includes \"${name}\" (${target}): ${layer} may include ${allowed}")
      endif()
      unit_of("${target}" target_node)
      if(NOT target_node STREQUAL node AND NOT target_node IN_LIST edges_${node})
        list(APPEND edges_${node} "${target_node}")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(name "${CMAKE_MATCH_1}")
      if(layer IN_LIST anything)
        continue()
      endif()
      foreach(library ${third_party})
        string(LENGTH "${library}" length)
        string(SUBSTRING "${name}" 0 ${length} start)
        if(start STREQUAL library AND NOT layer IN_LIST users_${library})
          list(APPEND problems "${file}: includes <${name}>, which ${layer} may not use")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

# Circles: take away, again and again, every file whose includes are all
# taken away already; what stays includes itself through others, or
# includes such a file.
set(remaining ${nodes})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  set(kept "")
  foreach(node ${remaining})
    set(open FALSE)
    foreach(edge ${edges_${node}})
      if(edge IN_LIST remaining)
        set(open TRUE)
        break()
      endif()
    endforeach()
    if(open)
      list(APPEND kept "${node}")
    else()
      set(changed TRUE)
    endif()
  endforeach()
  set(remaining ${kept})
endwhile()
# Walk from each file that stays along includes that stay until a file
# comes round again: that stretch is a circle.  Each is named once.
set(named "")
foreach(start ${remaining})
  if(start IN_LIST named)
    continue()
  endif()
  set(path "${start}")
  set(node "${start}")
  while(TRUE)
    foreach(edge ${edges_${node}})
      if(edge IN_LIST remaining)
        set(node "${edge}")
        break()
      endif()
    endforeach()
    list(FIND path "${node}" at)
    if(NOT at EQUAL -1)
      list(SUBLIST path ${at} -1 circle)
      list(APPEND circle "${node}")
      list(GET circle 0 first)
      if(NOT first IN_LIST named)
        string(REPLACE ";" " -> " shown "${circle}")
        list(APPEND problems "a circle of includes: ${shown}")
        list(APPEND named ${circle})
      endif()
      break()
    endif()
    list(APPEND path "${node}")
  endwhile()
  list(APPEND named "${start}")
endforeach()

if(problems)
  foreach(problem ${problems})
    message("${problem}")
  endforeach()
  message(FATAL_ERROR "the includes break the layering rule or form a circle")
endif()
list(LENGTH files count)
message("${count} files: every include runs downward, and none forms a circle")
