# IBM Z Linux (s390x), big-endian, cross-built and run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TARV_CROSS_TRIPLE s390x-linux-gnu)
set(TARV_QEMU_PROCESSOR s390x)
set(TARV_CROSS_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
