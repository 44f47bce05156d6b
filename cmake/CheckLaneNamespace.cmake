# cmake -DNM=<nm> -DOBJECTS=<object;...> -P CheckLaneNamespace.cmake
# Fails, naming them, when the AVX2 build's objects define code that the baseline build may define too:
# a function with external or vague (weak, COMDAT) linkage whose name lies outside the AVX2 build's
# lane namespace, other than the entries the engine calls. The linker keeps one copy of a vague
# symbol for the whole program, and an AVX2 copy kept for baseline callers would fault on a CPU
# without AVX2. A template instance taking a type of the lane namespace has a name of its own, so a
# name that holds the namespace anywhere is the AVX2 build's. Constant data (tables, inline constants)
# holds the same bytes in either build, whichever copy the linker keeps.
# clang's __clang_call_terminate is its own helper for a throw out of a noexcept function: it calls
# __cxa_begin_catch and std::terminate, the same code whatever the target.
set(entries
  "kelto::morva::wideModuleProcess\\(kelto::morva::ModuleType\\)"
  "kelto::morva::wideModuleRunForm\\(kelto::morva::ModuleType\\)"
  "void kelto::morva::RackEngine::runSlots<\\(kelto::morva::RackEngine::OutputWork\\)[0-9]+, true>\\(\\)"
  "__clang_call_terminate")
list(JOIN entries "|" entry_pattern)
set(strays)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" symbols "${symbols}")
  foreach(line IN LISTS symbols)
    # Code with external (T) or vague (W) linkage.
    if(NOT line MATCHES "^[0-9a-f]* [TW] (.*)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "::eightLanes::" OR name MATCHES "^(${entry_pattern})$")
      continue()
    endif()
    get_filename_component(file ${object} NAME)
    list(APPEND strays "  ${name}  (${file})")
  endforeach()
endforeach()
if(strays)
  list(LENGTH strays count)
  list(JOIN strays "\n" listed)
  message(FATAL_ERROR "The AVX2 build defines ${count} function(s) outside its lane namespace:\n${listed}")
endif()
