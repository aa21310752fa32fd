# nelvora_module(<name> [DIR <folder under src>] [DEPS <targets...>] [EXCLUDE <files...>])
# One static library per source folder: the .cpp files directly in src/<folder>, less EXCLUDE.
function(nelvora_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.cpp)
  foreach(file IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${file})
  endforeach()
  nelvora_record_layer(${name} ${M_DIR} "${M_EXCLUDE}" ${M_DEPS})
  if(NOT sources)
    # A folder with headers only.
    add_library(nelvora_${name} INTERFACE)
    target_include_directories(nelvora_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(nelvora_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(nelvora_${name} STATIC ${sources})
  target_include_directories(nelvora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nelvora_${name} PUBLIC ${M_DEPS})
endfunction()

# Remembers which module folders a module may include: its own and those of the modules it links.
function(nelvora_record_layer name dir excluded)
  set_property(GLOBAL PROPERTY NELVORA_DIR_OF_nelvora_${name} ${dir})
  set(line ${dir})
  foreach(dep IN LISTS ARGN)
    get_property(dep_dir GLOBAL PROPERTY NELVORA_DIR_OF_${dep})
    if(dep_dir)
      list(APPEND line ${dep_dir})
    elseif(dep MATCHES "^nelvora_")
      message(FATAL_ERROR "module ${name} links ${dep}, which is not a module defined below it")
    endif()
  endforeach()
  list(JOIN line " " line)
  set_property(GLOBAL APPEND PROPERTY NELVORA_LAYERS "${line}")
  foreach(file IN LISTS excluded)
    set_property(GLOBAL APPEND PROPERTY NELVORA_LAYERS "exclude ${dir}/${file}")
  endforeach()
endfunction()

# A build step that fails when a module includes a header of a module its target does not link.
function(nelvora_check_include_layers)
  get_property(lines GLOBAL PROPERTY NELVORA_LAYERS)
  list(JOIN lines "\n" text)
  set(layers ${PROJECT_BINARY_DIR}/include-layers.txt)
  file(CONFIGURE OUTPUT ${layers} CONTENT "${text}\n")
  set(sources "")
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" words "${line}")
    list(GET words 0 dir)
    if(NOT dir STREQUAL "exclude")
      file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.h ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp
        ${PROJECT_SOURCE_DIR}/src/${dir}/*.in)
      list(APPEND sources ${found})
    endif()
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/include-layers.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-include-layers ${PROJECT_SOURCE_DIR}/src
      ${layers} ${stamp}
    DEPENDS ${sources} ${layers} ${PROJECT_SOURCE_DIR}/scripts/check-include-layers
    COMMENT "Checking that every module includes only the modules it links")
  add_custom_target(include_layers ALL DEPENDS ${stamp})
endfunction()

# nelvora_module_tests(<name> [DEPS <targets...>] [EMULATOR <wrapper>])
# One test binary per module: every .cpp under tests/<name>. EMULATOR wraps every run of the
# binary, test discovery included (tests/e2e/netns-run for tests that need a network).
function(nelvora_module_tests name)
  cmake_parse_arguments(M "" "EMULATOR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${M_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(M_EMULATOR)
    set_property(TARGET test_${name} APPEND PROPERTY CROSSCOMPILING_EMULATOR ${M_EMULATOR})
  endif()
  nelvora_add_unit_tests(test_${name})
  set_property(GLOBAL APPEND PROPERTY NELVORA_UNIT_TESTS test_${name})
endfunction()

# nelvora_add_unit_tests(<test target>): the binary's tests for ctest. Elsewhere every test is an
# entry of its own, so a failure names its test. Under ASan a process spends about a third of a
# second starting and checking for leaks at its exit, more than most unit tests take, and there
# are a thousand of them: there the binary runs as NELVORA_ASAN_SHARDS entries instead, each
# running its share of the tests (GoogleTest's sharding) in one process, beside the others.
set(NELVORA_ASAN_SHARDS 4)
function(nelvora_add_unit_tests target)
  if(NOT NELVORA_SANITIZE STREQUAL "address")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30)
    return()
  endif()
  foreach(shard RANGE 1 ${NELVORA_ASAN_SHARDS})
    math(EXPR index "${shard} - 1")
    set(test ${target}.share${shard}of${NELVORA_ASAN_SHARDS})
    add_test(NAME ${test} COMMAND ${target})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${NELVORA_ASAN_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# nelvora_runs_programs(<test target> <program targets...>): the test starts these programs, so
# they are built with it. Only its link waits for them: add_dependencies would hold back its
# compiles too, until every library of the program was built.
function(nelvora_runs_programs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()
