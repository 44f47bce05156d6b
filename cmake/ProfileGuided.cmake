# Profile-guided optimisation of the core libraries (engine, modules, sound engines) in GCC Release
# builds for the build machine's own CPU (a cross build cannot run the training). A nested tree under
# <build>/profile-training builds them instrumented with a program that plays the stress rack and the
# default patch; the counts it writes are copied beside this tree's objects, where -fprofile-use finds
# them. A profile only changes how code is laid out, inlined and unrolled:
# floating-point results stay the same bits. ccache does not take these objects (it does not know
# -fprofile-partial-training, which keeps the code the training never ran optimised for speed), and
# an object is compiled again only when its own inputs change, not when the counts do.
option(MORVA_PROFILE_GUIDED "Optimise the core libraries from a profile of played racks" ON)
set(MORVA_PROFILE_FOR "" CACHE PATH "Set by the build on its nested tree: the tree that takes the profile")

if(MORVA_PROFILE_FOR)
  add_compile_options(-fprofile-generate -fprofile-update=single)
  add_link_options(-fprofile-generate)
elseif(MORVA_PROFILE_GUIDED AND NOT MORVA_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND CMAKE_BUILD_TYPE STREQUAL "Release")
  include(ExternalProject)
  # The nested tree compiles with this tree's compilers and flags, so that the counts fit its code.
  set(inherited)
  foreach(lang C CXX)
    list(APPEND inherited -DCMAKE_${lang}_COMPILER=${CMAKE_${lang}_COMPILER}
         "-DCMAKE_${lang}_FLAGS=${CMAKE_${lang}_FLAGS}" "-DCMAKE_${lang}_FLAGS_RELEASE=${CMAKE_${lang}_FLAGS_RELEASE}")
    if(CMAKE_${lang}_COMPILER_LAUNCHER)
      list(APPEND inherited -DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
  # Its steps' stamps live in the same folder, so that removing the folder starts the training over.
  ExternalProject_Add(morva_profile_training
    PREFIX ${CMAKE_BINARY_DIR}/profile-training
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/profile-training/build
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DMORVA_PROFILE_FOR=${CMAKE_BINARY_DIR} -DMORVA_BUILD_PLUGIN=OFF
               -DMORVA_BUILD_TESTS=OFF -DMORVA_BUILD_BENCH=OFF ${inherited}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target morva_profile
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()

# morva_use_profile(<target>...): the targets compile with the training profile, once it is written.
function(morva_use_profile)
  if(NOT TARGET morva_profile_training)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fprofile-use -fprofile-partial-training -Wno-missing-profile)
    add_dependencies(${target} morva_profile_training)
  endforeach()
endfunction()
