# The audio processor: parameters' owner, block stage around the engine,
# meter feed, saved state. Linked by the plug-in's shared code and the tests.
# Headless: it links no UI library; the editor comes from the factory that
# the plug-in's entry installs.
# It needs the limiter engine and the MIDI-learn engine; until both are in the
# tree the processor, the deliverables and their tests are left out.
if(NOT TARGET orvane_midi OR NOT EXISTS "${PROJECT_SOURCE_DIR}/engine/include/brimvault/engine/LimiterEngine.h")
    message(STATUS "Processor left out: the limiter engine or the MIDI-learn engine is missing")
    return()
endif()

file(GLOB BRIMVAULT_PROCESSOR_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/src/*.cpp")

add_library(brimvault_processor STATIC ${BRIMVAULT_PROCESSOR_SOURCES})
target_include_directories(brimvault_processor PUBLIC "${CMAKE_CURRENT_LIST_DIR}/include")
target_link_libraries(brimvault_processor
    PUBLIC
        brimvault_engine
        brimvault_parameters
        orvane_midi
        brimvault_juce)
brimvault_warnings(brimvault_processor)
