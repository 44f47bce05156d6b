# Patched copies of single JUCE headers, made at configure time in the build tree: the system's
# JUCE stays untouched, and only the target named sees the copy (its include folder comes first).

# morva_patch_juce_header(<target> <header relative to the modules folder> <patch file, -p1>)
function(morva_patch_juce_header target header patch_file)
  get_target_property(modules juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
  find_file(original ${header} PATHS ${modules} NO_DEFAULT_PATH NO_CACHE REQUIRED)
  set(overlay ${CMAKE_BINARY_DIR}/juce-patched)
  set(scratch ${CMAKE_BINARY_DIR}/juce-patched-scratch)
  file(REMOVE_RECURSE ${scratch})
  get_filename_component(folder ${header} DIRECTORY)
  file(COPY ${original} DESTINATION ${scratch}/${folder})
  find_program(MORVA_PATCH patch REQUIRED)
  execute_process(COMMAND ${MORVA_PATCH} -p1 --quiet --batch --no-backup-if-mismatch -i ${patch_file}
                  WORKING_DIRECTORY ${scratch} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${patch_file} does not apply to ${original}")
  endif()
  # Copied only when different, so a new configure does not rebuild the target.
  get_filename_component(destination ${overlay}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${destination})
  file(COPY_FILE ${scratch}/${header} ${overlay}/${header} ONLY_IF_DIFFERENT)
  file(REMOVE_RECURSE ${scratch})
  target_include_directories(${target} BEFORE PRIVATE ${overlay})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_file} ${original})
endfunction()
