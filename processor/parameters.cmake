# The seventeen host parameters, as a layout the processor and the MIDI-learn
# engine (and their tests) build their parameter trees from.
add_library(brimvault_parameters STATIC
    "${CMAKE_CURRENT_LIST_DIR}/ParameterLayout.cpp")
target_include_directories(brimvault_parameters PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(brimvault_parameters PUBLIC brimvault_juce)
brimvault_warnings(brimvault_parameters)

# JUCE's graphics module (pulled in by the processor classes) uses the system's
# image libraries; the module library does not pass them on.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(brimvault_parameters PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
