# 64-bit Windows, cross-built with the posix-thread mingw-w64 compiler and
# run under Wine (wine64). Everything is linked statically so that the built
# files import system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC keeps the 64-bit Windows stack aligned to 16 bytes only and cannot
# realign it, yet spills 32- and 64-byte vector registers with aligned moves;
# the assembler writes every aligned vector move as an unaligned one, which
# costs nothing on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Tests run their programs under Wine; a build without tests needs none.
find_program(TARV_WINE wine)
if(TARV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARV_WINE})
endif()
