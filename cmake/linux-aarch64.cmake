# 64-bit Arm Linux (arm64), cross-built and run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARV_CROSS_TRIPLE aarch64-linux-gnu)
set(TARV_QEMU_PROCESSOR aarch64)
set(TARV_CROSS_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
