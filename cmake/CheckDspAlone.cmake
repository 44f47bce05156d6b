# include(CheckDspAlone): the lane layer (src/dsp) stands on xsimd and the standard library alone.
#
# morva_check_dsp_alone(<target> <folder> [<compile option>...]): an object library of one translation
# unit per header of <folder>, each including that header only, on xsimd and an include root whose
# folder named for <folder> holds a link to each of its headers and nothing else. A header that
# includes another part of the project (by its path from src/ or from its own folder, "../engine/...")
# fails to build, as does one that leans on what another header includes. Only the check sees that
# root: the libraries and their profiles keep the headers' own paths.
function(morva_check_dsp_alone target folder)
  get_filename_component(name ${folder} NAME)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${target}/root)
  file(MAKE_DIRECTORY ${root}/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  set(units)
  foreach(header IN LISTS headers)
    get_filename_component(file ${header} NAME)
    get_filename_component(stem ${header} NAME_WE)
    file(CREATE_LINK ${header} ${root}/${name}/${file} SYMBOLIC)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}/${stem}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${name}/${stem}.h\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(${target} OBJECT ${units})
  target_compile_options(${target} PRIVATE ${MORVA_WARNINGS} ${ARGN})
  target_include_directories(${target} PRIVATE ${root})
  target_link_libraries(${target} PRIVATE morva_xsimd)
endfunction()
