# An MSVC-ABI toolchain on this machine: clang-cl and lld-link for the
# target TARV_HOST_TARGET (i686- or x86_64-pc-windows-msvc). Without an MSVC
# installation there is no C runtime, so programs start at HostStart and
# link only the KERNEL32.dll import library given as CMAKE_C_STANDARD_LIBRARIES.
set(CMAKE_SYSTEM_NAME Windows)
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${TARV_HOST_TARGET})
find_program(CMAKE_LINKER lld-link REQUIRED)
# The compiler check would link against the missing C runtime.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_FLAGS_INIT "/GS- /Zl /clang:-ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/NODEFAULTLIB /ENTRY:HostStart /MANIFEST:NO")
