#!/usr/bin/env bash
# Checks the Debian packages that scripts/dist-debian.sh built: lintian on
# the .deb, .changes and .dsc files with no error and no warning; then
# installs them with dpkg -i and uses them as a distribution's user would:
# C and C++ hosts built with pkg-config, a host linked statically against
# libtarv.a, a CMake host with find_package(Tarv), the tool from /usr/bin,
# both man pages and the completions. Then removes and purges the packages
# and checks that nothing of them remains but an administrator's key.
#   debian.sh PACKAGE_DIR
# Needs root. The tool's round trip uses a key in a temporary folder
# (TARV_DEFAULT_KEY_FILE); the key an administrator makes is tried at
# /etc/tarv/default.key, made there with `tarv keygen` unless one is
# already there, and removed at the end only if this script made it.
set -euo pipefail
packages_dir=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
names=(tarv libtarv-dev libtarv1)
debs=()
for name in "${names[@]}"; do
    debs+=("$(ls "$packages_dir/${name}_"*.deb)")
done

fail() { echo "debian: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== lintian -EvIL +pedantic"
lint_status=0
lintian -EvIL +pedantic --fail-on error,warning "$packages_dir"/*.deb "$packages_dir"/*.changes \
    "$packages_dir"/*.dsc >"$work/lintian.txt" 2>&1 || lint_status=$?
grep -v -e '^N: ' -e '^running with root privileges' "$work/lintian.txt" || true
((lint_status == 0)) || fail "lintian reports errors or warnings (status $lint_status)"

key=/etc/tarv/default.key
key_dir_existed= key_existed= key_made=
[[ -e /etc/tarv ]] && key_dir_existed=yes
[[ -e $key ]] && key_existed=yes

# dpkg waits for no one: retry while another installation holds its lock.
dpkg_locked() {
    local tries=0 output
    until output=$(dpkg "$@" 2>&1); do
        if [[ $output == *"lock"* ]] && ((tries++ < 120)); then
            sleep 5
            continue
        fi
        echo "$output" >&2
        return 1
    done
    echo "$output"
}
purge() { dpkg_locked --purge "${names[@]}" >/dev/null; }
cleanup() {
    purge || true
    if [[ -n $key_made ]]; then
        rm -f "$key"
        [[ -n $key_dir_existed ]] || rmdir /etc/tarv 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Packages left by an interrupted run would hide what this one installs.
purge
echo "== dpkg -i ${debs[*]##*/}"
dpkg_locked -i "${debs[@]}" >/dev/null
dpkg-query -W -f='${Package} ${Version} ${Multi-Arch}: ${Depends}; suggests ${Suggests}\n' "${names[@]}"
[[ $(dpkg-query -W -f='${Depends}' libtarv-dev) == *"libtarv1 (= "* ]] || fail "libtarv-dev does not depend on its libtarv1"
[[ $(dpkg-query -W -f='${Multi-Arch}' libtarv1 libtarv-dev) == samesame ]] || fail "libtarv1 and libtarv-dev are not Multi-Arch: same"
[[ $(dpkg-query -W -f='${Suggests}' libtarv1) == *tarv* ]] || fail "libtarv1 does not suggest tarv"
for name in "${names[@]}"; do
    dpkg -L "$name" >"$work/$name.files"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        "/usr/share/doc/$name/copyright" || fail "$name has no machine-readable copyright file"
    [[ -f /usr/share/doc/$name/changelog.Debian.gz ]] || fail "$name has no changelog"
done
[[ $(dpkg -S /etc/tarv) =~ ^libtarv1(:[a-z0-9-]+)?:\ /etc/tarv$ ]] || fail "/etc/tarv belongs to $(dpkg -S /etc/tarv)"
[[ $(stat -c '%a %U' /etc/tarv) == "755 root" ]] || fail "/etc/tarv: $(stat -c '%a %U' /etc/tarv)"
[[ -n $key_dir_existed || -z $(ls -A /etc/tarv) ]] || fail "/etc/tarv is not empty"
grep -q 'tarv keygen' /usr/share/doc/libtarv1/README.Debian || fail "README.Debian does not say how to make the key"

echo "== pkg-config"
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
libs=$(pkg-config --libs tarv | xargs) cflags=$(pkg-config --cflags tarv | xargs)
[[ $libs == "-ltarv" && -z $cflags ]] || fail "pkg-config gives [$cflags] [$libs], not -ltarv alone"
echo "pkg-config --cflags --libs tarv: $libs"
read -r -a flags <<<"$(pkg-config --cflags --libs tarv)"
cc "$here/consumer/consumer.c" "${flags[@]}" -o "$work/consumer-pc"
"$work/consumer-pc"
c++ -x c++ "$here/consumer/consumer.c" -x none "${flags[@]}" -o "$work/consumer-cxx"
"$work/consumer-cxx"

echo "== pkg-config --static, cc -static"
read -r -a flags <<<"$(pkg-config --static --cflags --libs tarv)"
cc -static "$here/consumer/consumer.c" "${flags[@]}" -o "$work/consumer-static"
file "$work/consumer-static" | grep -q 'statically linked' || fail "$(file "$work/consumer-static")"
"$work/consumer-static"

echo "== find_package(Tarv): Tarv::tarv and Tarv::tarv_static"
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
if readelf -d "$work/cmake/consumer_static" | grep -q 'NEEDED.*libtarv'; then
    fail "consumer_static loads libtarv.so instead of holding libtarv.a"
fi
"$work/cmake/consumer_static"

echo "== /usr/bin/tarv"
[[ $(command -v tarv) == /usr/bin/tarv ]] || fail "tarv is $(command -v tarv)"
tarv --version
(
    export TARV_DEFAULT_KEY_FILE=$work/keys/default.key
    tarv keygen
    [[ $(stat -c %a "$TARV_DEFAULT_KEY_FILE") == 600 ]] || fail "keygen made mode $(stat -c %a "$TARV_DEFAULT_KEY_FILE")"
    tarv key-check
    printf 'Meet me at the old mill, 11 PM.\n' >"$work/notes.txt"
    tarv encrypt "$work/notes.txt" -o "$work/notes.tarv"
    cmp -s "$work/notes.txt" "$work/notes.tarv" && fail "encrypt left the text plain"
    [[ $(tarv decrypt "$work/notes.tarv") == "MEET ME AT THE OLD MILL, 11 PM." ]] || fail "round trip failed"
    echo "round trip: $(tarv decrypt "$work/notes.tarv")"
)

echo "== man tarv, man 3 Sorvane"
MANPAGER=cat MANWIDTH=80 man tarv 2>/dev/null >"$work/man.txt"
grep -q 'WHAT TARV PROTECTS, AND WHAT IT DOES NOT' "$work/man.txt" || fail "man tarv shows no page of tarv"
head -n 5 "$work/man.txt"
MANPAGER=cat MANWIDTH=80 man 3 Sorvane 2>/dev/null >"$work/man3.txt"
grep -q 'RETURN VALUE' "$work/man3.txt" || fail "man 3 Sorvane shows no page of Sorvane"
head -n 5 "$work/man3.txt"
bash "$here/man_page.sh" /usr/bin/tarv /usr/share/man/man1/tarv.1.gz
bash "$here/man_page_form.sh" /usr/share/man/man1/tarv.1.gz /usr/share/man/man3/Sorvane.3.gz
bash "$here/library_man_page.sh" /usr/share/man/man3/Sorvane.3.gz /usr/include/tarv.h cc -ltarv
bash "$here/completion.sh" /usr/bin/tarv /usr/share/bash-completion/completions/tarv
bash "$here/zsh_completion.sh" /usr/bin/tarv /usr/share/zsh/vendor-completions/_tarv

echo "== the administrator's key, $key"
if [[ -z $key_existed ]]; then
    env -u TARV_DEFAULT_KEY_FILE tarv keygen
    key_made=yes
fi
env -u TARV_DEFAULT_KEY_FILE tarv key-check
key_sum=$(sha256sum "$key")
key_mode=$(stat -c '%a %U' "$key")

# Only the key may remain, unchanged: every file of the packages is gone.
check_left() {
    local step=$1 name path
    for name in "${names[@]}"; do
        while IFS= read -r path; do
            [[ -d $path && ! -L $path ]] && continue
            [[ -e $path || -L $path ]] && fail "$step: $path of $name remains"
        done <"$work/$name.files"
    done
    [[ $(sha256sum "$key") == "$key_sum" && $(stat -c '%a %U' "$key") == "$key_mode" ]] ||
        fail "$step: $key changed or was removed"
    [[ -n $key_dir_existed || $(ls -A /etc/tarv) == default.key ]] || fail "$step: /etc/tarv holds $(ls -A /etc/tarv)"
    [[ -z $(pkg-config --list-all | grep '^tarv ') && ! -e /usr/bin/tarv ]] || fail "$step: tarv remains"
    echo "$step: nothing of the packages remains, $key is kept"
}

echo "== dpkg --remove"
removed=$(dpkg_locked --remove "${names[@]}")
grep -i warning <<<"$removed" || true
for name in "${names[@]}"; do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q ' installed$' && fail "$name is still installed"
done
check_left remove
echo "== dpkg --purge"
purge
for name in "${names[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    [[ -z $status || $status == "unknown ok not-installed" || $status == "purge ok not-installed" ]] ||
        fail "$name is left as: $status"
done
check_left purge
echo "debian: checked, installed, used, removed and purged ${debs[*]##*/}"
