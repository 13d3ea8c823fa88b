# How the project's own code is optimised. Every build type but Debug compiles
# at -O3, keeping its own debug information (RelWithDebInfo's -g): the engine's
# and processor's per-sample loops measured fastest there against -O2. The
# code stays for any x86-64; wider vector paths are chosen at run time.
#
# Nothing outside a target calls into it through symbol interposition, so
# calls between its own functions may be inlined even in the position-
# independent code of the plug-in's shared object.

include(CheckIPOSupported)
check_ipo_supported(RESULT BRIMVAULT_IPO_SUPPORTED LANGUAGES CXX)

function(brimvault_optimise target)
    target_compile_options(${target} PRIVATE
        $<$<NOT:$<CONFIG:Debug>>:-O3>
        $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-fno-semantic-interposition>)
endfunction()

# Link-time optimisation of a library's own code across its files (its objects
# carry the compiler's intermediate form; whatever links them finishes the
# optimisation), outside Debug builds.
function(brimvault_link_time_optimise target)
    if(BRIMVAULT_IPO_SUPPORTED)
        set_target_properties(${target} PROPERTIES
            INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
            INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON
            INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
    endif()
endfunction()
