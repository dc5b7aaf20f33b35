#!/usr/bin/env bash
# Each kernel of the library's table is named in tarv.h's paragraph on
# TARV_KERNEL, the list of the names that the other documents point to.
#   header_kernels.sh HEADER KERNEL_NAMES [EMULATOR...]
set -euo pipefail
header=$1 names=$2
shift 2

paragraph=$(sed -n '/TARV_KERNEL/,/^ \*$/p' "$header" | tr -s ' *\n' ' ')
[[ -n $paragraph ]] || { echo "$header says nothing of TARV_KERNEL" >&2; exit 1; }
status=0
while read -r name; do
    [[ $paragraph == *"\"$name\""* ]] || { echo "$header does not name the kernel \"$name\"" >&2; status=1; }
done < <("$@" "$names" | tr -d '\r')
exit $status
