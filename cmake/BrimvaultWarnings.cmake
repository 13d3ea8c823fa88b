# Warnings for the project's own targets. JUCE's module sources are compiled in
# brimvault_juce without them, so the build log shows only our own warnings.
function(brimvault_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Adds every *Test.cpp in the calling folder as one GoogleTest binary named
# `name`, registered case by case with CTest.
function(brimvault_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/IgnoreBrokenPipe.cpp")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    brimvault_warnings(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${ARG_PROPERTIES})
endfunction()

# One on-screen test binary `target` registered as the single CTest test
# `name`, run under `xvfb-run -a` on a screen of SCREEN (WxH, 24-bit depth).
# Without xvfb-run it runs bare and the binary skips itself when no display
# answers; gtest's "[  SKIPPED ]" line marks the CTest result as skipped.
# The X server and its window manager are shared resources, so these run one
# at a time.
function(brimvault_add_screen_test name)
    cmake_parse_arguments(ARG "" "TARGET;SCREEN;TIMEOUT" "PROPERTIES" ${ARGN})
    find_program(XVFB_RUN xvfb-run)
    if(XVFB_RUN)
        add_test(NAME ${name}
                 COMMAND ${XVFB_RUN} -a -s "-screen 0 ${ARG_SCREEN}x24" $<TARGET_FILE:${ARG_TARGET}>)
    else()
        add_test(NAME ${name} COMMAND ${ARG_TARGET})
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL TRUE SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
        ${ARG_PROPERTIES})
endfunction()

# Every *Bench.cpp in the calling folder as one Google Benchmark binary named
# `name`, linked against LIBS.
function(brimvault_add_bench name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    brimvault_warnings(${name})
    brimvault_optimise(${name})
endfunction()
