#!/usr/bin/env bash
# Installs the built Debian packages with dpkg -i and uses them as a
# distribution's user would: a C host built with pkg-config and with
# find_package(Tarv), a host linked statically against libtarv.a, the tool
# from /usr/bin with a key of its own, the man page and the completion.
# Then purges the packages and checks that nothing of them remains.
#   debian.sh PACKAGE_DIR
# Needs root. The default key goes to a temporary folder
# (TARV_DEFAULT_KEY_FILE), so /etc/tarv is left as the packages made it.
set -euo pipefail
packages_dir=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
names=(tarv libtarv-dev libtarv1)
debs=()
for name in "${names[@]}"; do
    debs+=("$(ls "$packages_dir/${name}_"*.deb)")
done

work=$(mktemp -d)
key_dir_existed=
[[ -e /etc/tarv ]] && key_dir_existed=yes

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
    rm -rf "$work"
}
trap cleanup EXIT

# Packages left by an interrupted run would hide what this one installs.
purge
echo "== dpkg -i ${debs[*]##*/}"
dpkg_locked -i "${debs[@]}" >/dev/null
dpkg-query -W -f='${Package} ${Version}: ${Depends}\n' "${names[@]}"
dpkg-query -W -f='${Depends}\n' libtarv-dev | grep -q "libtarv1 (= " || { echo "libtarv-dev does not depend on its libtarv1" >&2; exit 1; }
for name in "${names[@]}"; do
    dpkg -L "$name" >"$work/$name.files"
    [[ -f /usr/share/doc/$name/copyright ]] || { echo "$name has no copyright file" >&2; exit 1; }
done
[[ $(stat -c '%a %U' /etc/tarv) == "755 root" ]] || { echo "/etc/tarv: $(stat -c '%a %U' /etc/tarv)" >&2; exit 1; }
[[ -n $key_dir_existed || -z $(ls -A /etc/tarv) ]] || { echo "/etc/tarv is not empty" >&2; exit 1; }

echo "== pkg-config"
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
libs=$(pkg-config --libs tarv | xargs) cflags=$(pkg-config --cflags tarv | xargs)
[[ $libs == "-ltarv" && -z $cflags ]] || { echo "pkg-config gives [$cflags] [$libs], not -ltarv alone" >&2; exit 1; }
echo "pkg-config --cflags --libs tarv: $libs"
read -r -a flags <<<"$(pkg-config --cflags --libs tarv)"
cc "$here/consumer/consumer.c" "${flags[@]}" -o "$work/consumer-pc"
"$work/consumer-pc"

echo "== pkg-config --static, cc -static"
read -r -a flags <<<"$(pkg-config --static --cflags --libs tarv)"
cc -static "$here/consumer/consumer.c" "${flags[@]}" -o "$work/consumer-static"
file "$work/consumer-static" | grep -q 'statically linked' || { echo "$(file "$work/consumer-static")" >&2; exit 1; }
"$work/consumer-static"

echo "== find_package(Tarv): Tarv::tarv and Tarv::tarv_static"
cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
if readelf -d "$work/cmake/consumer_static" | grep -q 'NEEDED.*libtarv'; then
    echo "consumer_static loads libtarv.so instead of holding libtarv.a" >&2
    exit 1
fi
"$work/cmake/consumer_static"

echo "== /usr/bin/tarv"
[[ $(command -v tarv) == /usr/bin/tarv ]] || { echo "tarv is $(command -v tarv)" >&2; exit 1; }
export TARV_DEFAULT_KEY_FILE=$work/keys/default.key
tarv --version
tarv keygen
[[ $(stat -c %a "$TARV_DEFAULT_KEY_FILE") == 600 ]] || { echo "keygen made mode $(stat -c %a "$TARV_DEFAULT_KEY_FILE")" >&2; exit 1; }
tarv key-check
printf 'Meet me at the old mill, 11 PM.\n' >"$work/notes.txt"
tarv encrypt "$work/notes.txt" -o "$work/notes.tarv"
cmp -s "$work/notes.txt" "$work/notes.tarv" && { echo "encrypt left the text plain" >&2; exit 1; }
[[ $(tarv decrypt "$work/notes.tarv") == "MEET ME AT THE OLD MILL, 11 PM." ]] || { echo "round trip failed" >&2; exit 1; }
echo "round trip: $(tarv decrypt "$work/notes.tarv")"

echo "== man tarv"
MANPAGER=cat MANWIDTH=80 man tarv 2>/dev/null >"$work/man.txt"
grep -q 'WHAT TARV PROTECTS, AND WHAT IT DOES NOT' "$work/man.txt" || { echo "man tarv shows no page of tarv" >&2; exit 1; }
head -n 5 "$work/man.txt"
bash "$here/man_page.sh" /usr/bin/tarv /usr/share/man/man1/tarv.1.gz
bash "$here/completion.sh" /usr/bin/tarv /usr/share/bash-completion/completions/tarv

echo "== dpkg --purge"
rm -rf "$work/keys"
purge
for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed; then
        echo "$name is still installed" >&2
        exit 1
    fi
    while IFS= read -r path; do
        [[ -d $path && ! -L $path ]] && continue
        if [[ -e $path || -L $path ]]; then
            echo "$path of $name remains" >&2
            exit 1
        fi
    done <"$work/$name.files"
done
[[ -n $key_dir_existed || ! -e /etc/tarv ]] || { echo "/etc/tarv remains" >&2; exit 1; }
[[ -z $(pkg-config --list-all | grep '^tarv ') && ! -e /usr/bin/tarv ]] || { echo "tarv remains" >&2; exit 1; }
echo "debian: installed, used and purged ${debs[*]##*/}"
