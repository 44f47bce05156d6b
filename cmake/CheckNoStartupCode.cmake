# cmake -DOBJDUMP=<objdump> -DOBJECTS=<object;...> -P CheckNoStartupCode.cmake
# Fails when an object holds start-up code: the AVX2 build of the module processing runs only after the
# engine has found AVX2 on the CPU, and start-up code would run before that on any CPU.
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "init_array|\\.ctors")
    message(FATAL_ERROR "${object} holds start-up code; make its constants constant-initialised")
  endif()
endforeach()
