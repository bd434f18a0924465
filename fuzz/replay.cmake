# The fuzz targets built with the normal compiler against replay_main.cpp:
# one test per target runs LLVMFuzzerTestOneInput on every file of
# fuzz/corpus/<name>/ and fuzz/regressions/<name>/. Included from
# tests/CMakeLists.txt.
foreach(name audiofile positions dialogs)
  add_executable(fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${name}.cpp ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE qwcore)
  target_compile_definitions(fuzz_replay_${name} PRIVATE QW_FUZZ_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # fuzz_dialogs stands in for the host's PRESETDIALOGBOX: the plug-in must
  # find it in the program.
  set_target_properties(fuzz_replay_${name} PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(fuzz_replay_${name} qwlafx)
  add_test(NAME fuzz_replay_${name}
           COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300)
endforeach()
