#!/usr/bin/env bash
# Runs the kernel tests that matter most for the AVX-512 kernel on its real
# code where the processor lacks AVX-512: under Bochs, which emulates a
# whole PC with a processor that has it. The guest is Debian's own kernel
# (its linux-image package, downloaded) and an initramfs whose /init is
# guest_init.cpp, with the kernel test programs beside it; all are linked
# statically, from a build of their own in WORK_DIR/build. The run fails
# when a test fails, and when the guest does not finish within the time
# limit, saying so.
#   bochs.sh [SOURCE_DIR] [WORK_DIR]
# SOURCE_DIR is the tree to build (this one by default), WORK_DIR the folder
# to work in (SOURCE_DIR/build/avx512-guest).
set -euo pipefail
source=$(cd "${1:-$(dirname "$0")/../../..}" && pwd)
work=${2:-$source/build/avx512-guest}
readonly time_limit=900
readonly programs=(tarv_kernel_tests tarv_guard_page_tests tarv_kernel_setting_test)

mkdir -p "$work"
work=$(cd "$work" && pwd)
start=$SECONDS

# The test programs and /init, linked statically.
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DTARV_BUILD_BENCHMARKS=OFF >"$work/configure.log" || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" --target tarv_guest_init "${programs[@]}" >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; exit 1; }

# Debian's kernel for cloud machines: small, and with the serial console.
kernel_package=$(apt-cache depends linux-image-cloud-amd64 | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
[[ -n $kernel_package ]] || { echo "bochs.sh: no linux-image-cloud-amd64 known to apt" >&2; exit 1; }
if [[ ! -e $work/kernel/$kernel_package.vmlinuz ]]; then
    rm -rf "$work/kernel"
    mkdir -p "$work/kernel/unpacked"
    (cd "$work/kernel" && apt-get download "$kernel_package" >/dev/null 2>&1) ||
        { echo "bochs.sh: cannot download $kernel_package" >&2; exit 1; }
    dpkg-deb -x "$work/kernel/$kernel_package"_*.deb "$work/kernel/unpacked"
    cp "$work/kernel/unpacked/boot/vmlinuz-"* "$work/kernel/$kernel_package.vmlinuz"
    rm -rf "$work/kernel/unpacked" "$work/kernel/"*.deb
fi

# The initramfs: /init and the programs in /bin.
rm -rf "$work/root" "$work/iso"
mkdir -p "$work/root/bin" "$work/iso/isolinux"
cp "$work/build/tests/kernels/tarv_guest_init" "$work/root/init"
for program in "${programs[@]}"; do
    cp "$(find "$work/build/tests" -type f -name "$program")" "$work/root/bin/"
done
strip "$work/root/init" "$work/root/bin/"*
(cd "$work/root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/iso/initrd.gz"

# A CD that isolinux boots. clearcpuid: the kernel would otherwise use the
# XSAVES, XSAVEC and protection-key state that this processor model offers
# and does not save as the kernel expects; idle=halt keeps an idle
# processor from polling.
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$work/iso/isolinux/"
cp "$work/kernel/$kernel_package.vmlinuz" "$work/iso/vmlinuz"
cat >"$work/iso/isolinux/isolinux.cfg" <<'CFG'
DEFAULT guest
PROMPT 0
LABEL guest
    KERNEL /vmlinuz
    APPEND initrd=/initrd.gz console=ttyS0,115200 panic=-1 quiet clearcpuid=xsaves,xsavec,pku idle=halt
CFG
genisoimage -quiet -o "$work/boot.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot \
    -boot-load-size 4 -boot-info-table -J -R "$work/iso"

# corei3_cnl has AVX-512 F, BW, VL and VBMI; two processors, for the tests'
# writer thread.
cat >"$work/bochsrc" <<RC
cpu: model=corei3_cnl, count=2, ips=200000000, reset_on_triple_fault=1
memory: guest=1024, host=1024
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
display_library: term
ata0-master: type=cdrom, path=$work/boot.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=$work/serial.out
clock: sync=none
panic: action=fatal
log: $work/bochs.log
RC
echo c >"$work/debugger.rc"

# The term display needs a terminal, which script gives it, of a type that
# every Debian system describes. Bochs stops when the guest powers off; a
# guest that never closes its count is stopped at the time limit.
rm -f "$work/serial.out"
TERM=xterm setsid script -qfc "bochs -q -f '$work/bochsrc' -rc '$work/debugger.rc'" /dev/null </dev/null \
    >"$work/display.out" 2>&1 &
emulator=$!
booted=$SECONDS
closing='^tarv guest: [0-9]+ passed, [0-9]+ failed'
while kill -0 "$emulator" 2>/dev/null && ! grep -Eq "$closing" "$work/serial.out" 2>/dev/null; do
    if ((SECONDS - booted > time_limit)); then
        break
    fi
    sleep 2
done
sleep 1
kill -- -"$emulator" 2>/dev/null || true
wait "$emulator" 2>/dev/null || true

tr -d '\r' <"$work/serial.out" 2>/dev/null | grep -E '^(tarv guest: |\[  FAILED  \]|.*Failure$)' || true
result=$(tr -d '\r' <"$work/serial.out" 2>/dev/null | grep -E "$closing" || true)
if [[ -z $result ]]; then
    if ((SECONDS - booted > time_limit)); then
        echo "bochs.sh: the guest did not finish within $time_limit seconds; its console's last lines:" >&2
    else
        echo "bochs.sh: Bochs stopped before the guest finished; its console's last lines:" >&2
    fi
    tr -d '\r' <"$work/serial.out" 2>/dev/null | tail -n 20 >&2 || true
    exit 1
fi
echo "bochs.sh: guest run of $((SECONDS - booted)) s, $((SECONDS - start)) s in all"
[[ $result == *" 0 failed" ]]
