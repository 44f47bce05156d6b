# include(CheckDspAlone): the lane layer (src/dsp) stands on xsimd and the standard library alone.
#
# morva_dsp_root(<folder> <out-var>): an include root whose folder named for <folder> holds a link to
# each of its headers, for morva_dsp and so for its tests: an include of any other part of the project
# is not found there, by its path from src/ or from the header's own folder ("../engine/...").
#
# morva_check_dsp_alone(<target> <folder> <library> [<compile option>...]): an object library of one
# translation unit per header of <folder>, each including that header only, built on <library> (and so
# on its include root). A header that includes another part of the project fails to build, as does one
# that leans on what another header includes.

function(morva_dsp_root folder out)
  get_filename_component(name ${folder} NAME)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${name}-headers)
  file(MAKE_DIRECTORY ${root}/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${name}/${file} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(morva_check_dsp_alone target folder library)
  get_filename_component(name ${folder} NAME)
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  set(units)
  foreach(header IN LISTS headers)
    get_filename_component(stem ${header} NAME_WE)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}/${stem}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${name}/${stem}.h\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(${target} OBJECT ${units})
  target_compile_options(${target} PRIVATE ${MORVA_WARNINGS} ${ARGN})
  target_link_libraries(${target} PRIVATE ${library})
endfunction()
