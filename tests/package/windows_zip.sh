#!/usr/bin/env bash
# Unpacks a Windows zip (x86 or x64) into a folder whose name holds a space
# and non-Latin letters, and follows its README.txt word for word under
# Wine: each command run below must be a line of README.txt as written. The
# zip's host, examples\host.c, is built with MinGW and with an MSVC-ABI
# toolchain (clang-cl and lld-link standing in for cl), and as a CMake
# project; Tarv.dll and its key go where README.txt says, the host runs with
# "#DEFAULT" and with its own key, and the tool, given the host's key with
# --key-file and with TARV_DEFAULT_KEY_FILE, enciphers the same text as the
# host.
#   windows_zip.sh ZIP
set -euo pipefail
zip=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

case $zip in
*-windows-x86.zip) arch=x86 bits=32 mingw=i686-w64-mingw32-gcc-posix toolchain=mingw-i686.cmake
    triple=i686-pc-windows-msvc kernel32=(-k -m i386 -d "$source/tests/msvc/kernel32.def") ;;
*-windows-x64.zip) arch=x64 bits=64 mingw=x86_64-w64-mingw32-gcc-posix toolchain=mingw-x86_64.cmake
    triple=x86_64-pc-windows-msvc kernel32=(-m i386:x86-64 -d "$source/tests/msvc/kernel32-x64.def") ;;
*) echo "windows zip: $zip is neither the x86 nor the x64 zip" >&2; exit 2 ;;
esac

fail() { echo "windows zip ($arch): $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpacked="$work/Tarv für Łódź 日本語"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
root=$(echo "$unpacked"/tarv-*-windows-$arch)
[[ -d $root ]] || fail "no folder tarv-VERSION-windows-$arch in the zip"
version=${root##*/tarv-}
version=${version%-windows-$arch}
for file in bin/Tarv.dll bin/tarv.exe include/tarv.h lib/Tarv.lib lib/Tarv.dll.a lib/cmake/Tarv/TarvConfig.cmake \
    lib/pkgconfig/tarv.pc examples/host.c README.txt LICENSE.txt; do
    [[ -f $root/$file ]] || fail "$file missing"
done
grep -q '^MIT License'$'\r''$' "$root/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence with CRLF line ends"
grep -qv $'\r$' "$root/README.txt" && fail "README.txt has lines without CRLF"
readme=$(tr -d '\r' <"$root/README.txt")
[[ $(head -n 1 <<<"$readme") == "Tarv $version for $bits-bit Windows ($arch)" ]] ||
    fail "README.txt starts with $(head -n 1 <<<"$readme")"
format=$(file -b "$root/bin/Tarv.dll")
[[ $format == "PE32$([[ $bits == 64 ]] && echo +) "*DLL* ]] || fail "bin/Tarv.dll is $format"

# A line of README.txt, whatever its indentation.
lines=$(sed 's/^ *//' <<<"$readme")
says() {
    grep -qxF -- "$1" <<<"$lines" || fail "README.txt does not say: $1"
}
# Commands of README.txt, typed one after the other in one Command Prompt
# in its folder: run from a batch file, since Wine would quote the quotes
# of a command line.
prompt() {
    local line
    for line; do
        says "$line"
    done
    command_line "$@"
}
command_line() {
    printf '@%s\r\n' "$@" >"$work/step.bat"
    (cd "$root" && wine cmd /c "$(winepath -w "$work/step.bat" | tr -d '\r')")
}
# The C host's status and console output.
run_host() {
    local status=0
    host_output=$(cd "$root" && wine cmd /c host.exe | tr -d '\r') || status=$?
    return $status
}

printf 'MEET ME AT NOON' >"$root/notes.txt"
# A command's words with the paths' separators for this machine.
split_words() {
    read -r -a words <<<"$1"
    words=("${words[@]//\\//}")
}

echo "== MinGW host"
build='gcc examples\host.c -Iinclude -Llib -lTarv -o host.exe'
says "$build"
split_words "${build#gcc }"
(cd "$root" && $mingw "${words[@]}")
prompt 'copy bin\Tarv.dll .'
if run_host; then fail "the host's \"#DEFAULT\" call succeeded before Tarv.key was made"; fi
[[ $host_output == 'host: "#DEFAULT" gave 2' ]] || fail "without Tarv.key the host said: $host_output"
prompt 'bin\tarv keygen -o "%CD%\Tarv.key"'
[[ -f $root/Tarv.key ]] || fail "keygen -o \"%CD%\\Tarv.key\" wrote no Tarv.key beside the DLL"
says 'host.exe'
run_host || fail "the MinGW host failed: $host_output"
default_text=$host_output
[[ $default_text =~ ^[0-9A-Z\ ]{15}$ && $default_text != 'MEET ME AT NOON' ]] ||
    fail "the host's \"#DEFAULT\" text is $default_text"

echo "== the tool on the host's key"
check=$(prompt 'bin\tarv key-check' | tr -d '\r') && fail "the tool found a default key of its own: $check"
[[ $check == *'\bin\Tarv.key (the installation'* ]] || fail "the tool's default key is not bin\Tarv.key: $check"
prompt 'bin\tarv key-check Tarv.key' >/dev/null
tool_text=$(prompt 'bin\tarv encrypt --key-file Tarv.key notes.txt' | tr -d '\r')
[[ $tool_text == "$default_text" ]] ||
    fail "the tool enciphered the notes to '$tool_text' with --key-file, the host's \"#DEFAULT\" to '$default_text'"
session='set TARV_DEFAULT_KEY_FILE=%CD%\Tarv.key'
check=$(prompt "$session" 'bin\tarv key-check' | tr -d '\r') || fail "key-check under TARV_DEFAULT_KEY_FILE: $check"
[[ $check == *'\Tarv.key (set by TARV_DEFAULT_KEY_FILE)'* ]] || fail "key-check did not check the host's key: $check"
tool_text=$(prompt "$session" 'bin\tarv encrypt notes.txt' | tr -d '\r')
[[ $tool_text == "$default_text" ]] ||
    fail "the tool enciphered the notes to '$tool_text' under TARV_DEFAULT_KEY_FILE, the host to '$default_text'"
host_text=$(prompt "$session" 'host.exe' | tr -d '\r')
[[ $host_text == "$default_text" ]] || fail "the host under TARV_DEFAULT_KEY_FILE gave '$host_text'"

echo "== MSVC-ABI host (clang-cl, lld-link)"
build='cl examples\host.c /I include lib\Tarv.lib'
says "$build"
rm "$root/host.exe"
llvm-dlltool "${kernel32[@]}" -l "$work/kernel32.lib"
# cl's own words, and what a host without the C runtime needs instead of it.
split_words "${build#cl }"
clang_cl=$(command -v clang-cl || command -v clang-cl-14)
(cd "$root" && "$clang_cl" --target=$triple -fuse-ld=lld /nologo /GS- /Zl /clang:-ffreestanding "${words[@]}" \
    /link /NODEFAULTLIB /ENTRY:HostStart /SUBSYSTEM:CONSOLE "$work/kernel32.lib" >/dev/null)
run_host || fail "the MSVC-ABI host failed: $host_output"
[[ $host_output == "$default_text" ]] || fail "the MSVC-ABI host's \"#DEFAULT\" text is $host_output"

# README.txt's CMake host, configured with the given toolchain arguments
# and run where its build put Tarv.dll, with a key made as README.txt says.
cmake_host() {
    local name=$1
    shift
    local project="$work/$name host"
    mkdir -p "$project"
    cp "$root/examples/host.c" "$project/host.c"
    {
        echo 'cmake_minimum_required(VERSION 3.20)'
        echo 'project(Host LANGUAGES C)'
        echo 'find_package(Tarv CONFIG REQUIRED)'
        sed -n '/^ *add_executable(host host.c)$/,/\$<TARGET_FILE_DIR:host>)$/p' <<<"$readme" | sed 's/^ *//'
    } >"$project/CMakeLists.txt"
    grep -q 'TARGET_FILE_DIR:host' "$project/CMakeLists.txt" || fail "README.txt's CMake host is not where it was"
    cmake -S "$project" -B "$project/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" \
        -DTarv_DIR="$root/lib/cmake/Tarv" >/dev/null
    cmake --build "$project/build" >/dev/null
    [[ -f $project/build/Tarv.dll ]] || fail "the $name CMake host's build put no Tarv.dll beside host.exe"
    local dll_folder
    dll_folder=$(winepath -w "$project/build" | tr -d '\r')
    command_line "${keygen/<folder of the DLL>/$dll_folder}" >/dev/null
    host_output=$(cd "$project/build" && wine host.exe | tr -d '\r') ||
        fail "the $name CMake host failed: $host_output"
    tool_text=$(command_line "bin\\tarv encrypt --key-file \"$dll_folder\\Tarv.key\" notes.txt" | tr -d '\r')
    [[ $host_output == "$tool_text" ]] ||
        fail "the $name CMake host's \"#DEFAULT\" text is $host_output, the tool's under its Tarv.key $tool_text"
}
says 'find_package(Tarv CONFIG REQUIRED) finds this folder when it is named in'
# The cross toolchains search only their own root for packages, so the
# package's folder is named, as README.txt allows.
says 'Tarv_DIR is set to "<this folder>\lib\cmake\Tarv". Then:'
keygen='bin\tarv keygen -o "<folder of the DLL>\Tarv.key"'
says "$keygen"
echo "== CMake host (MinGW)"
cmake_host MinGW -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$toolchain"
echo "== CMake host (MSVC-ABI: clang-cl, lld-link), linked through Tarv.lib"
cmake_host MSVC-ABI -DCMAKE_TOOLCHAIN_FILE="$here/clang-cl.cmake" -DTARV_HOST_TARGET=$triple \
    -DCMAKE_C_STANDARD_LIBRARIES="$work/kernel32.lib"
grep -q 'lib/Tarv\.lib' "$work/MSVC-ABI host/build/build.ninja" || fail "the MSVC-ABI CMake host was not linked through Tarv.lib"

[[ $(wine "$root/bin/tarv.exe" --version | head -n 1 | tr -d '\r') == "tarv $version" ]] || fail "tarv.exe --version"
echo "windows zip ($arch): followed README.txt in $(basename "$unpacked"): MinGW and MSVC-ABI hosts, by hand and with CMake, run"
