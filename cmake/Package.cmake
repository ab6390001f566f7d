# store_package(<name> [EXCLUDE <files...>] DEPS <targets...>)
# Builds src/<name>/*.cpp into the static library store_<name>, but for the files named in EXCLUDE
# (relative to src/<name>), which another target of the folder builds.
function(store_package name)
  cmake_parse_arguments(PKG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f IN LISTS PKG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(srcs)
    add_library(store_${name} STATIC ${srcs})
    target_link_libraries(store_${name} PUBLIC ${PKG_DEPS})
  else()
    add_library(store_${name} INTERFACE)
    target_link_libraries(store_${name} INTERFACE ${PKG_DEPS})
  endif()
endfunction()

# Seconds that one ctest test may run before ctest fails it: a limit that catches a hang, not
# slowness. Each test takes well under 60 s on a quiet two-core machine (split binaries and
# shards to keep it so), which leaves fifteen times that and more for a busy one (a machine
# shared by several builds ran the tests ten times slower than a quiet one).
set(STORE_TEST_TIMEOUT 900)

# store_test(<name> [EXCLUDE <subfolders...>] [SHARDS <n>] DEPS <targets...>)
# Builds tests/<name>/*.cpp into the GoogleTest binary test_<name> and registers it. Subfolders
# named in EXCLUDE are left to binaries of their own. SHARDS splits a large binary's tests into
# n ctest tests (GoogleTest's sharding), which run in parallel and each keep the time limit.
function(store_test name)
  cmake_parse_arguments(T "" "SHARDS" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS T_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # tests/ too: header-only helpers such as support/wait_until.hpp need no library.
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # Tests that start the program need it built first.
  if(TARGET store-client)
    add_dependencies(test_${name} store-client)
  endif()
  set(env "STORE_CLIENT_BIN=$<TARGET_FILE:store-client>;STORE_SOURCE_DIR=${PROJECT_SOURCE_DIR};STORE_WEB_DIST=${STORE_WEB_DIST}")
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND test_${name})
    # A hang fails the run with this test's name instead of using up the run's time.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${STORE_TEST_TIMEOUT})
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}_${i} COMMAND test_${name})
    set_tests_properties(${name}_${i} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}"
      TIMEOUT ${STORE_TEST_TIMEOUT})
  endforeach()
endfunction()
