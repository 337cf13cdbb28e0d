# Helpers shared by every folder's CMakeLists.txt.

# velloran_library(<target> [SOURCES_DIRS dir...] [DEPS lib...])
# Builds one static library from the .cpp files of the given folders (default: the current one,
# without its tests/ subfolders). Includes are rooted at the repository top.
function(velloran_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  if(VELLORAN_UNITY_LIBRARIES)
    # Names at file scope (anonymous namespaces included) must then be unique within the library.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# velloran_tests(<name> DIRS dir... LIBS lib... [EXCLUDE file...] [SHARDS n SECONDS s])
# One GoogleTest executable per library, registered with CTest as one test. EXCLUDE leaves out files
# of those folders that the executable takes from elsewhere (a support library shared by several).
# SHARDS splits a long-running executable into n CTest tests (<name>.1 … <name>.n), each running
# every n-th of its tests through GoogleTest's sharding, so that `ctest -j` spreads it over the
# cores instead of waiting on one process. SECONDS, roughly what the whole executable takes in the
# sanitized build, only orders the start: CTest starts the costliest tests first when it has no
# timings of its own yet (a fresh build folder). The names of the CTest tests are left in
# <name>_CTEST_NAMES for the caller.
function(velloran_tests name)
  if(NOT VELLORAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS;SECONDS" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    return()
  endif()
  if(VELLORAN_SANITIZE)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/sanitizer_test_defaults.cpp)
  endif()
  add_executable(${name} ${sources})
  if(VELLORAN_UNITY_TESTS)
    # Test files share most of their headers and template instantiations: compiling them in
    # batches costs a fraction of compiling each alone.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VELLORAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(environment "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 1)
  endif()
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" COST ${ARG_SECONDS})
    set(${name}_CTEST_NAMES ${name} PARENT_SCOPE)
    return()
  endif()
  set(names)
  math(EXPR cost "${ARG_SECONDS} / ${ARG_SHARDS}")
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${name}.${number} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}.${number} PROPERTIES COST ${cost} ENVIRONMENT
      "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    list(APPEND names ${name}.${number})
  endforeach()
  set(${name}_CTEST_NAMES ${names} PARENT_SCOPE)
endfunction()
