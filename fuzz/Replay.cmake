# Every build replays the committed corpus of each fuzz target with the
# ordinary compiler, so that a fault once found stays found. Included from
# tests/CMakeLists.txt, which provides ncorvex_add_test.
include(${CMAKE_CURRENT_LIST_DIR}/Targets.cmake)
foreach(target IN LISTS NCORVEX_FUZZ_TARGETS)
  ncorvex_add_test(fuzz_replay_${target}
    SOURCES ${NCORVEX_FUZZ_DIR}/fuzz_${target}.cpp ${NCORVEX_FUZZ_DIR}/FuzzSupport.cpp
            ${NCORVEX_FUZZ_DIR}/FuzzSupport.h ${NCORVEX_FUZZ_DIR}/ReplayMain.cpp
    LIBS ncorvex_core)
  target_include_directories(fuzz_replay_${target} PRIVATE ${NCORVEX_FUZZ_DIR})
  target_compile_definitions(fuzz_replay_${target} PRIVATE
    NCORVEX_FUZZ_CORPUS="${NCORVEX_FUZZ_DIR}/corpus/${target}")
endforeach()
