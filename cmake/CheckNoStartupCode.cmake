# cmake -DOBJDUMP=<objdump> -DOBJECT=<object> -P CheckNoStartupCode.cmake
# Fails when the object holds start-up code: the AVX2 build of the module processing runs only after the
# engine has found AVX2 on the CPU, and start-up code would run before that on any CPU.
execute_process(COMMAND ${OBJDUMP} -h ${OBJECT} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(sections MATCHES "init_array|\\.ctors")
  message(FATAL_ERROR "${OBJECT} holds start-up code; make its constants constant-initialised")
endif()
