# cmake -DFROM=<examples folder> -DTO=<installed folder> -P CopyExamples.cmake
# Makes TO hold exactly the .kmmpatch files of FROM and the .wav files of FROM/samples: an example
# removed from FROM leaves TO too.
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO})
file(GLOB examples ${FROM}/*.kmmpatch)
if(examples)
  file(COPY ${examples} DESTINATION ${TO})
endif()
file(GLOB samples ${FROM}/samples/*.wav)
if(samples)
  file(COPY ${samples} DESTINATION ${TO}/samples)
endif()
