# Sanitizer runs of the suites that load the system's Vulkan driver or SDL's X11 video driver: the
# environment that keeps the driver's own leaks out of the reports (see system_drivers.supp).

find_library(SK_SOFTWARE_VULKAN_DRIVER vulkan_lvp)

# Sets <out> to the environment list for such a test.
function(sk_system_driver_environment out)
  set(env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/test/sanitizers/system_drivers.supp")
  if(SK_SOFTWARE_VULKAN_DRIVER)
    # A preloaded library is never unloaded, so its state stays reachable; the sanitizer runtime then no
    # longer comes first in the load order, which it would otherwise refuse.
    list(APPEND env "LD_PRELOAD=${SK_SOFTWARE_VULKAN_DRIVER}" "ASAN_OPTIONS=verify_asan_link_order=0")
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

# Gives every test discovered in the GoogleTest suite <target> (made by sk_add_test in this folder) that
# environment. The tests are only known when CTest runs, so a script run after the discovery sets it.
function(sk_system_driver_tests target)
  sk_system_driver_environment(env)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_system_drivers.cmake)
  file(WRITE ${script}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
