# Compiler and linker settings shared by the library, its tests and its tools.

# The same arithmetic in all four builds: no fused multiply-add contraction, no fast-math, and the
# 32-bit builds in SSE2 instead of x87 extended precision.
set(KORV_COMMON_FLAGS -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(KORV_WERROR)
    list(APPEND KORV_COMMON_FLAGS -Werror)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND KORV_COMMON_FLAGS -msse2 -mfpmath=sse)
endif()
if(WIN32)
    # wine's debugger cannot read DWARF 5
    list(APPEND KORV_COMMON_FLAGS -gdwarf-4)
endif()

if(KORV_SANITIZE STREQUAL "address")
    set(KORV_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(KORV_SANITIZE STREQUAL "fuzzer")
    # clang only: coverage for libFuzzer in every object; the harness links the fuzzer itself
    set(KORV_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
elseif(KORV_SANITIZE STREQUAL "thread")
    set(KORV_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
else()
    set(KORV_SANITIZE_FLAGS)
endif()
add_compile_options(${KORV_SANITIZE_FLAGS})
add_link_options(${KORV_SANITIZE_FLAGS})

# Report paths relative to the tree ("korv/src/korvinit.cpp"), whatever the checkout's location.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

if(WIN32)
    # Carry the C and C++ runtimes inside every binary, so only system DLLs are needed.
    add_link_options(-static -static-libgcc -static-libstdc++)
endif()

function(korv_apply_flags target)
    target_compile_options(${target} PRIVATE ${KORV_COMMON_FLAGS})
endfunction()

# The system libraries the library's objects need; PUBLIC unless a scope is given.
function(korv_link_platform target)
    set(scope PUBLIC)
    if(ARGC GREATER 1)
        set(scope ${ARGV1})
    endif()
    if(WIN32)
        target_link_libraries(${target} ${scope} user32)
    else()
        find_package(Threads REQUIRED)
        target_link_libraries(${target} ${scope} Threads::Threads m ${CMAKE_DL_LIBS})
    endif()
endfunction()
