# Helpers shared by every area's CMakeLists.txt.

# Adds every immediate sub-folder of the current folder that holds a CMakeLists.txt, in name order.
# Folders named in EXCLUDE are skipped; folders named in FIRST are added before the rest.
function(sk_add_subdirectories)
  cmake_parse_arguments(A "" "" "FIRST;EXCLUDE" ${ARGN})
  foreach(dir IN LISTS A_FIRST)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(dir IN LISTS children)
    if(dir IN_LIST A_FIRST OR dir IN_LIST A_EXCLUDE)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# The suites of the readers of outside data (archives, saves, network messages, mods, packs, manifests,
# look files, settings): the sanitizer build (the asan preset) builds them through the target
# sk_outside_data_suites and runs the tests they register, which also carry the label outside_data.
set(SK_OUTSIDE_DATA_SUITES
  core_archives_tests shipped_archives_test platform_sequel_storage_tests v2atool_tests v2a_convert_storage_test
  core_saves_test core_saves_damaged_test core_save_bytes_test core_coop_test
  core_network_packet_test core_network_net_command_test core_network_player_packets_test
  core_network_base_protocol_test core_network_level_delta_test core_world_snapshot_validation_test
  core_lua_tests core_mods_tests platform_luabind_test core_hd_packs_test core_hd_ui_test launcher_hd_install_test
  host_manifest_tests host_look_tests core_data_tests platform_ktx2_test core_settings_file_tests)

# sk_add_test(<name> LABEL <component> SOURCES ... [LIBS ...] [TIMEOUT s])
# A GoogleTest suite, registered with CTest test by test and labelled by component.
function(sk_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT SK_BUILD_TESTS)
    return()
  endif()
  if(NOT T_LABEL)
    message(FATAL_ERROR "sk_add_test(${name}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  # A suite's own code checks, it does not measure (the benchmarks do): it is compiled at -O1, which takes
  # about a quarter less time than -O2 over gtest's templates. The libraries under test keep their -O2.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/test)
  # No test sends usage statistics; the uploader's own test switches them on inside its process.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "SKARVENDEL_USAGE_STATS=0")
  if(name IN_LIST SK_OUTSIDE_DATA_SUITES)
    add_dependencies(sk_outside_data_suites ${name})
    # The tests are only known when CTest runs, so a script run after the discovery adds the label.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_outside_data.cmake)
    file(WRITE ${script}
      "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${T_LABEL};outside_data]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# sk_thread_sanitizer_costs(<suite> <test> <seconds> [<test> <seconds> ...])
# The usual lengths of a suite's longest tests under the thread sanitizer, as ctest's COST, so that a fresh
# thread-sanitizer tree (which has no timings of its own yet) starts them first and a long one does not start
# last. Only that tree takes them: the lengths are its own.
function(sk_thread_sanitizer_costs suite)
  if(NOT SK_SANITIZE_THREAD OR NOT TARGET ${suite})
    return()
  endif()
  set(body "")
  while(ARGN)
    list(POP_FRONT ARGN test seconds)
    # The tests are only known when CTest runs, so a script run after the discovery sets the costs.
    string(APPEND body
      "list(FIND ${suite}_TESTS [==[${test}]==] found)\n"
      "if(NOT found EQUAL -1)\n"
      "  set_tests_properties([==[${test}]==] PROPERTIES COST ${seconds})\n"
      "endif()\n")
  endwhile()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${suite}_costs.cmake)
  file(WRITE ${script} "${body}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# sk_cache_pch_compiles(<target>)
# The target's compiles, which use a precompiled header, go through ccache (SK_PCH_COMPILER_LAUNCHER).
# Clang writes its headers' time stamps into a precompiled header and refuses one whose headers' stamps
# differ, as those of a fresh checkout do from a header restored from the cache: it writes none here.
function(sk_cache_pch_compiles target)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${SK_PCH_COMPILER_LAUNCHER}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# sk_add_fuzz(<name> LABEL <component> SOURCES ... [LIBS ...] [SECONDS n])
# A libFuzzer target, built only in the fuzz configuration, and run briefly as a test labelled "fuzz".
function(sk_add_fuzz name)
  cmake_parse_arguments(F "" "LABEL;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT SK_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/test)
  add_dependencies(sk_fuzzers ${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz;${F_LABEL}" TIMEOUT 600)
  file(MAKE_DIRECTORY ${corpus})
endfunction()

# sk_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program; never part of the test run.
function(sk_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT SK_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  add_dependencies(sk_benchmarks ${name})
  if(NOT SK_BENCH_IN_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/test)
endfunction()

# sk_core_area(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One area of the classic core: static library core_<name>, include root Source/, namespace morvellian.
function(sk_core_area name)
  cmake_parse_arguments(C "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(core_${name} STATIC ${C_SOURCES})
  target_include_directories(core_${name} PUBLIC ${PROJECT_SOURCE_DIR}/Source)
  target_link_libraries(core_${name} PUBLIC ${C_PUBLIC_LIBS} PRIVATE ${C_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY SK_CORE_AREAS core_${name})
endfunction()

# sk_add_display_test(<name> LABEL <label;...> COMMAND ... [ENVIRONMENT ...] [SCREEN WxHxD] [COST seconds])
# A test that needs a display: run under xvfb-run where it is installed, else reported as skipped. Each takes
# one virtual display from the pool that ctest hands out (test/test_resources.json, named by the test presets),
# so as many display tests run side by side as the pool has displays, each on a server number of its own
# (cmake/display_run.sh). COST, the test's usual length in seconds, lets a fresh build start its longest
# display tests first. Sanitizer builds add the environment that keeps the system drivers' own leaks out of
# the reports.
function(sk_add_display_test name)
  cmake_parse_arguments(D "" "SCREEN;COST" "LABEL;COMMAND;ENVIRONMENT" ${ARGN})
  if(NOT SK_BUILD_TESTS)
    return()
  endif()
  if(NOT D_SCREEN)
    set(D_SCREEN 640x480x24)
  endif()
  if(NOT D_COST)
    set(D_COST 20)
  endif()
  find_program(SK_XVFB_RUN xvfb-run)
  if(NOT SK_XVFB_RUN)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "xvfb-run is absent: skipped")
    set_tests_properties(${name} PROPERTIES LABELS "${D_LABEL}" SKIP_REGULAR_EXPRESSION "skipped")
    return()
  endif()
  # No test sends usage statistics; the uploader's own test switches them on inside its process.
  set(env "SKARVENDEL_REQUIRE_DISPLAY=1" "SKARVENDEL_USAGE_STATS=0" ${D_ENVIRONMENT})
  if(SK_SANITIZE)
    include(${PROJECT_SOURCE_DIR}/test/sanitizers/system_drivers.cmake)
    sk_system_driver_environment(driver_env)
    list(APPEND env ${driver_env})
  endif()
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/display_run.sh ${SK_XVFB_RUN} ${D_SCREEN} ${D_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${D_LABEL}" TIMEOUT 120 RESOURCE_GROUPS "displays:1" COST ${D_COST}
                                          ENVIRONMENT "${env}")
endfunction()

# sk_share_host_runs()
# Called at the end of a test folder whose tests start the real host on a game: each of its tests takes one
# slot of the host-run pool (test/test_resources.json), so a full parallel run never starts more of these at
# once than the pool holds; those that take no display also run the software renderer on three threads
# instead of one per core. A host renders as fast as the machine lets it: fifteen of them side by side, each
# render pass waiting on all its renderer's threads, had slowed every frame to seconds. The display tests (four
# at a time, within the pool) keep the renderer's full thread count for their larger windows.
# A test of these folders that takes a minute or more under the suite's load carries a COST (about its seconds
# there): a fresh build has no timings of its own and would start it after the many short tests, last and alone.
function(sk_share_host_runs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_GROUPS groups)
    if(NOT groups)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "host_runs:1")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "LP_NUM_THREADS=3")
    elseif(groups STREQUAL "displays:1")
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "displays:1,host_runs:1")
    endif()
  endforeach()
endfunction()
