# Patched copies of single JUCE files, made at configure time in the build tree: the system's JUCE
# stays untouched, and only the target named sees the copy. Each patch file opens with a plain-text
# header (what it mends, why JUCE 7.0.5 needs it, what a later JUCE would need to offer to drop it),
# which patch(1) skips up to the first "--- a/" line.

# Copies <file relative to the modules folder> to the overlay folder with the patch files (-p1)
# applied in order;
# a source's includes of its module's utility folder are made module-relative, so that they resolve
# from the copy. The overlay path is returned in <out_var>.
function(morva_patched_juce_copy file out_var)
  get_target_property(modules juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
  find_file(original ${file} PATHS ${modules} NO_DEFAULT_PATH NO_CACHE REQUIRED)
  set(overlay ${CMAKE_BINARY_DIR}/juce-patched)
  set(scratch ${CMAKE_BINARY_DIR}/juce-patched-scratch)
  file(REMOVE_RECURSE ${scratch})
  get_filename_component(folder ${file} DIRECTORY)
  file(COPY ${original} DESTINATION ${scratch}/${folder})
  find_program(MORVA_PATCH patch REQUIRED)
  foreach(patch_file IN LISTS ARGN)
    execute_process(COMMAND ${MORVA_PATCH} -p1 --quiet --batch --no-backup-if-mismatch -i ${patch_file}
                    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${patch_file} does not apply to ${original}")
    endif()
  endforeach()
  string(REGEX MATCH "^[^/]+" module ${file})
  file(READ ${scratch}/${file} text)
  string(REGEX REPLACE "#include \"\\.\\./utility/([^\"]+)\"" "#include <${module}/utility/\\1>" text "${text}")
  file(WRITE ${scratch}/${file} "${text}")
  # Copied only when different, so a new configure does not rebuild the target.
  get_filename_component(destination ${overlay}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${destination})
  file(COPY_FILE ${scratch}/${file} ${overlay}/${file} ONLY_IF_DIFFERENT)
  file(REMOVE_RECURSE ${scratch})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN} ${original})
  set(${out_var} ${overlay}/${file} PARENT_SCOPE)
endfunction()

# morva_patch_juce_header(<target> <header relative to the modules folder> <patch file>...)
# The target's include folders start with the overlay, so it sees the patched header.
function(morva_patch_juce_header target header)
  morva_patched_juce_copy(${header} copy ${ARGN})
  target_include_directories(${target} BEFORE PRIVATE ${CMAKE_BINARY_DIR}/juce-patched)
endfunction()

# JUCE's interface library <library> compiles <source> (without warnings) in place of its unity file
# <library>.cpp.
function(morva_compile_in_place_of_unity library source)
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -w)
  get_target_property(sources ${library} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE ".*/${library}\\.cpp$" ${source})
  if(NOT ${source} IN_LIST sources)
    message(FATAL_ERROR "${library} does not compile ${library}.cpp")
  endif()
  set_target_properties(${library} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# morva_patch_juce_wrapper(<wrapper library> <wrapper source relative to the modules folder> <patch file>...)
# The plug-in wrapper library (e.g. juce_audio_plugin_client_VST3) compiles the patched copy of the
# wrapper source in place of its own unity file, which only includes that source.
function(morva_patch_juce_wrapper library source)
  morva_patched_juce_copy(${source} copy ${ARGN})
  morva_compile_in_place_of_unity(${library} ${copy})
endfunction()

# morva_patch_juce_module_file(<module> <file relative to the module folder> <patch file>...)
# The module's unity file is compiled from a copy that includes the patched copy of one of its files
# and the module folder's own files for the rest.
function(morva_patch_juce_module_file module file)
  morva_patched_juce_copy(${module}/${file} copy ${ARGN})
  get_target_property(modules juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
  find_file(original_unity ${module}/${module}.cpp PATHS ${modules} NO_DEFAULT_PATH NO_CACHE REQUIRED)
  get_filename_component(module_folder ${original_unity} DIRECTORY)
  file(READ ${original_unity} text)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${module_folder}/\\1\"" text "${text}")
  string(REPLACE "#include \"${module_folder}/${file}\"" "#include \"${copy}\"" text "${text}")
  set(unity ${CMAKE_BINARY_DIR}/juce-patched/${module}/${module}.cpp)
  # Copied only when different, so a new configure does not rebuild the module.
  file(WRITE ${unity}.new "${text}")
  file(COPY_FILE ${unity}.new ${unity} ONLY_IF_DIFFERENT)
  file(REMOVE ${unity}.new)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${original_unity})
  morva_compile_in_place_of_unity(${module} ${unity})
endfunction()
