# Linux on another processor, cross-built with Debian's cross compiler for
# TARV_CROSS_TRIPLE and run under qemu-user. Included by the toolchain file
# of each processor, which names the triple, qemu's processor and the
# dynamic loader's name.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TARV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARV_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TARV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run their programs under qemu-user (qemu-run.sh); a build without
# tests needs none. qemu's own -L ROOT would serve every absolute path from
# ROOT first, so that "/", opened by the library's walk to a key file, would
# be ROOT: qemu runs the cross root's loader instead.
find_program(TARV_QEMU qemu-${TARV_QEMU_PROCESSOR})
if(TARV_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/qemu-run.sh ${TARV_QEMU}
        /usr/${TARV_CROSS_TRIPLE} ${TARV_CROSS_LOADER})
endif()
