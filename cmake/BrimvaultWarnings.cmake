# Warnings for the project's own targets. JUCE's module sources are compiled in
# brimvault_juce without them, so the build log shows only our own warnings.
function(brimvault_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Adds every *Test.cpp in the calling folder as one GoogleTest binary named
# `name`, registered case by case with CTest.
function(brimvault_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    brimvault_warnings(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${ARG_PROPERTIES})
endfunction()
