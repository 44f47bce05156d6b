# cmake -DTRAINER=<program> -DTREE=<instrumented tree> -DTARGET_TREE=<tree> -P TrainProfile.cmake
# Runs the training program on fresh counts and copies the counts of the core's objects to the same
# places in the tree that compiles with them.
file(GLOB_RECURSE stale ${TREE}/*.gcda)
if(stale)
  file(REMOVE ${stale})
endif()
execute_process(COMMAND ${TRAINER} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE counts RELATIVE ${TREE}/src ${TREE}/src/*.gcda)
if(NOT counts)
  message(FATAL_ERROR "The profile training wrote no counts under ${TREE}/src")
endif()
foreach(count IN LISTS counts)
  get_filename_component(folder ${TARGET_TREE}/src/${count} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${TREE}/src/${count} ${TARGET_TREE}/src/${count} ONLY_IF_DIFFERENT)
endforeach()
