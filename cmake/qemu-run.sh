#!/bin/sh
# Runs a program built for another processor under qemu-user, the cross
# build's emulator. qemu runs the cross root's dynamic loader, which loads
# the program with the C and C++ libraries of that root, and with its own
# libraries from LD_LIBRARY_PATH, as a native run would find them.
#   qemu-run.sh QEMU ROOT LOADER PROGRAM [ARGUMENT...]
qemu=$1 root=$2 loader=$3
shift 3
exec "$qemu" "$root/lib/$loader" --library-path "${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$root/lib" "$@"
