# Whole-build sanitizers and fuzzing instrumentation (clang), set by the
# asan, tsan and fuzz presets. Every library and program is compiled and
# linked with them, GoogleTest included, so that the whole test suite runs
# instrumented.
set(TARV_SANITIZE "" CACHE STRING "Sanitizers for every library and program, as given to -fsanitize= (clang)")
option(TARV_LIBFUZZER "Link the fuzz targets with libFuzzer (clang) instead of a corpus replay main" OFF)

if(TARV_SANITIZE)
    add_compile_options(-fsanitize=${TARV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # A C program that loads the library needs the C++ parts of the runtime
    # that the library's checks call.
    add_link_options(-fsanitize=${TARV_SANITIZE} "$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
endif()
if(TARV_LIBFUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The sanitizer runtime lives in each program, not in the shared library,
# which finds its symbols there when it is loaded; so the library's link
# must allow them to stay undefined.
function(tarv_allow_sanitizer_runtime target)
    if(TARV_SANITIZE AND NOT WIN32)
        target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
endfunction()
