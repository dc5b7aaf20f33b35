#!/usr/bin/env bash
# Runs the built tarv program as a user would, one case per call:
#   tool_test.sh CASE
# Environment: TARV_TOOL (the program), TARV_WHOLE_TEXT (one Sorvane call
# over a whole file, through the shared library), TARV_VERSION, TARV_RUN (an
# emulator such as wine, or empty). Exit status 77 marks a skipped case.
set -euo pipefail

tool=$TARV_TOOL
whole=$TARV_WHOLE_TEXT
read -r -a run <<<"${TARV_RUN:-}"
windows=0
[[ $tool == *.exe ]] && windows=1

work=$(mktemp -d "${TMPDIR:-/tmp}/tarv-tool-test.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# A key of the test's own, provisioned where the default key is looked for.
readonly key=73918264519372846159283746519283
export TARV_DEFAULT_KEY_FILE=$work/default.key
printf '%s\n' "$key" >default.key
chmod 600 default.key

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

posix_only() {
    [[ $windows == 0 ]] || skip "$1 has no Windows counterpart"
}

# Runs the tool with no input; leaves $status, stdout and stderr files.
t() {
    set +e
    "${run[@]}" "$tool" "$@" </dev/null >stdout 2>stderr
    status=$?
    set -e
}

# expect STATUS [PATTERN]: the last run's status, and an error message on
# standard error matching PATTERN (extended regex) in the tool's form.
expect() {
    [[ $status == "$1" ]] || fail "status $status, expected $1; stderr: $(cat stderr)"
    if [[ $# -gt 1 ]]; then
        grep -Eq -- "^tarv: .*$2" stderr || fail "stderr does not match 'tarv: .*$2': $(cat stderr)"
    fi
}

# Random bytes without lower-case letters, so that a round trip under a key
# of 32 digits gives every byte back.
make_text() {
    head -c "$2" /dev/urandom | tr 'a-z' 'A-Z' >"$1"
}

whole_text() {
    "${run[@]}" "$whole" "$@"
}

same() {
    cmp -s "$1" "$2" || fail "$1 and $2 differ"
}

no_leftovers() {
    local left
    left=$(find "$1" -name '.*.tarv-*')
    [[ -z $left ]] || fail "temporary files left behind: $left"
}

case_round_trip_file() {
    make_text plain 100007
    t encrypt plain -o enciphered
    expect 0
    [[ ! -s stdout ]] || fail "output went to standard output as well"
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same enciphered expected
    cmp -s plain enciphered && fail "enciphering changed nothing"
    t decrypt enciphered -o deciphered
    expect 0
    same deciphered plain
}

case_round_trip_pipe() {
    make_text plain 300001
    # dd hands the text over in pieces of 999 bytes, so reads come up short.
    dd if=plain bs=999 status=none | "${run[@]}" "$tool" encrypt >enciphered
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same enciphered expected
    dd if=enciphered bs=999 status=none | "${run[@]}" "$tool" decrypt - | "${run[@]}" "$tool" encrypt - -o - |
        "${run[@]}" "$tool" decrypt >deciphered
    same deciphered plain
}

# Sizes around the key's length and around the tool's 64 KiB piece, and a
# text of many pieces.
case_sizes() {
    local size
    for size in 0 1 31 32 33 65535 65536 65537 3145745; do
        head -c "$size" /dev/urandom >text
        for mode in ENCRYPT DECRYPT; do
            "${run[@]}" "$tool" "${mode,,}" <text >got || fail "${mode,,} of $size bytes failed"
            whole_text "#$mode" '#DEFAULT' text expected
            cmp -s got expected || fail "${mode,,} of $size bytes differs from one Sorvane call"
        done
    done
}

case_key_file() {
    make_text plain 5000
    local line name
    # The first line is the key string as a host would pass it: any length,
    # any characters, the first 32 counting.
    for line in 31415926535897932384626433832795 12345 9999999999999999999999999999999988888888 'AB12 CD34'; do
        printf '%s\r\nsecond line\n' "$line" >key.txt
        t encrypt --key-file key.txt plain -o got
        expect 0
        whole_text '#ENCRYPT' "$line" plain expected
        cmp -s got expected || fail "key file holding '$line' differs from Sorvane with that key"
        rm got
    done
    for name in empty.txt blank.txt; do
        : >"$name"
    done
    printf '\n12345\n' >blank.txt
    for name in empty.txt blank.txt; do
        t encrypt --key-file "$name" plain -o got
        expect 1 "$name: holds no key on its first line"
        [[ ! -e got ]] || fail "output written despite the unusable key file $name"
    done
    t encrypt --key-file absent.txt plain
    expect 1 "absent.txt"
}

case_default_key_errors() {
    make_text plain 100
    rm default.key
    t encrypt plain -o got
    expect 1 "default key .*default.key does not exist"
    [[ ! -e got ]] || fail "output written without a key"
    printf '1234\n' >default.key
    chmod 600 default.key
    t decrypt plain
    expect 1 "default key .*default.key does not hold exactly 32 key characters"
    [[ ! -s stdout ]] || fail "output written with a malformed key"
    # Under Wine mode 0644 reads back as a DACL entry that lets Everyone read.
    printf '%s\n' "$key" >default.key
    chmod 644 default.key
    t encrypt plain
    expect 1 "default key .*default.key is unprotected"
    [[ ! -s stdout ]] || fail "output written with an unprotected key"
    whole_text '#ENCRYPT' '#DEFAULT' plain got 2>stderr && fail "the library used an unprotected key"
    grep -q "Sorvane returned 2" stderr || fail "the library did not refuse the unprotected key: $(cat stderr)"
}

case_usage_errors() {
    local -a usages=(
        ""
        "bogus"
        "encrypt --bogus"
        "encrypt a b"
        "encrypt --in-place"
        "encrypt --in-place -"
        "encrypt --in-place x -o y"
        "encrypt -o"
        "keygen -o -"
        "key-check a b"
    )
    local usage
    for usage in "${usages[@]}"; do
        # shellcheck disable=SC2086
        t $usage
        [[ $status == 2 ]] || fail "'tarv $usage' ended with status $status, not 2"
        grep -q '^tarv: ' stderr || fail "'tarv $usage' gave no message: $(cat stderr)"
    done
}

case_input_errors() {
    t encrypt absent.txt
    expect 1 "absent.txt"
    mkdir folder
    t decrypt folder
    expect 1 "folder: Is a directory"
    [[ ! -s stdout ]] || fail "output written for an unreadable input"
}

case_output_refuses_overwrite() {
    make_text plain 1000
    printf 'keep me\n' >existing
    t encrypt plain -o existing
    expect 1 "existing: already exists; use --force to overwrite it"
    [[ $(cat existing) == "keep me" ]] || fail "the existing file was changed"
    [[ $windows == 0 ]] && chmod 640 existing
    t encrypt plain -o existing --force
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same existing expected
    if [[ $windows == 0 ]]; then
        [[ $(stat -c %a existing) == 640 ]] || fail "--force changed the permissions to $(stat -c %a existing)"
    fi
    t encrypt plain -o plain --force
    expect 1 "plain: is the input too; use --in-place"
    mkdir folder
    t encrypt plain -o folder --force
    expect 1 "folder: Is a directory"
    no_leftovers .
}

case_in_place() {
    make_text plain 2000003
    cp plain original
    [[ $windows == 0 ]] && chmod 640 plain
    t encrypt --in-place plain
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' original expected
    same plain expected
    if [[ $windows == 0 ]]; then
        [[ $(stat -c %a plain) == 640 ]] || fail "--in-place changed the permissions to $(stat -c %a plain)"
        ln -s plain link
        t decrypt --in-place link
        expect 0
        [[ -L link ]] || fail "--in-place replaced the symbolic link itself"
    else
        t decrypt --in-place plain
        expect 0
    fi
    same plain original
    no_leftovers .
}

case_in_place_bad_key() {
    make_text plain 1000
    cp plain original
    printf '12345678901234567890123456789012\n' >default.key
    t encrypt --in-place plain
    expect 1 "default key .*holds a character other than 1 to 9"
    same plain original
    t encrypt --in-place --key-file absent.txt plain
    expect 1 "absent.txt"
    same plain original
    no_leftovers .
}

# A full disk: a 256 KiB filesystem that holds the original but not a second
# copy. Needs mount rights, as root or in a user namespace.
case_in_place_full_disk() {
    posix_only "a small filesystem"
    make_text original 180000
    mkdir small
    local script='mount -t tmpfs -o size=256k tmpfs small && cp original small/text && echo mounted &&
        { "$0" encrypt --in-place small/text 2>stderr; echo "status $?"; } &&
        { "$0" encrypt original -o small/new 2>>stderr; echo "status $?"; } &&
        cmp -s original small/text && echo intact && echo "left:" $(ls -A small)'
    local report
    if [[ $(id -u) == 0 ]] && report=$(unshare -m sh -c "$script" "$tool" 2>/dev/null) && [[ $report == mounted* ]]; then
        :
    elif report=$(unshare -rm sh -c "$script" "$tool" 2>/dev/null) && [[ $report == mounted* ]]; then
        :
    else
        skip "no way to mount a small filesystem here"
    fi
    [[ $(grep -cx 'status 1' <<<"$report") == 2 ]] || fail "the tool did not fail on a full disk: $report"
    [[ $(grep -c 'small/.*No space left on device' stderr) == 2 ]] || fail "no full-disk messages: $(cat stderr)"
    grep -qx intact <<<"$report" || fail "the original did not survive a full disk"
    grep -qx 'left: text' <<<"$report" || fail "files left on the full disk: $report"
}

case_write_errors() {
    posix_only "/dev/full"
    make_text plain 5000
    t encrypt plain -o /dev/full --force
    expect 1 "/dev/full: No space left on device"
    set +e
    "${run[@]}" "$tool" encrypt plain >/dev/full 2>stderr
    status=$?
    set -e
    expect 1 "standard output: No space left on device"
    # A file size limit makes writes fail like a quota would.
    make_text big 300000
    cp big original
    set +e
    (trap '' XFSZ && ulimit -f 100 && exec "$tool" encrypt --in-place big) 2>stderr
    status=$?
    set -e
    expect 1 "File too large"
    same big original
    no_leftovers .
}

case_in_place_signal() {
    posix_only "signals"
    # The same limit, with its signal left on, ends the tool mid-rewrite.
    make_text big 300000
    cp big original
    set +e
    (ulimit -f 100 && exec "$tool" encrypt --in-place big) 2>stderr
    status=$?
    set -e
    [[ $status -gt 128 ]] || fail "the tool was not ended by a signal: status $status"
    same big original
    no_leftovers .

    # A termination request while the new copy is being written or flushed.
    head -c 268435456 /dev/zero | tr '\0' 'A' >big
    "$tool" encrypt --in-place big &
    local pid=$! tries=0
    until compgen -G '.big.tarv-*' >/dev/null; do
        kill -0 "$pid" 2>/dev/null || skip "the rewrite ended before it could be interrupted"
        ((++tries < 2000)) || fail "no temporary file appeared"
        sleep 0.005
    done
    kill -TERM "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    [[ $status == 143 ]] || skip "the rewrite ended (status $status) before the signal came"
    [[ $(head -c 4 big) == AAAA ]] || fail "the original was changed"
    no_leftovers .
}

case_broken_pipe() {
    make_text plain 3000000
    set +e
    "${run[@]}" "$tool" encrypt plain 2>stderr | head -c 10 >/dev/null
    status=${PIPESTATUS[0]}
    set -e
    [[ ! -s stderr ]] || fail "a closed pipe gave a message: $(cat stderr)"
    [[ $status == 1 ]] || fail "status $status after a closed pipe, expected 1"
}

case_keygen() {
    rm default.key
    t keygen
    expect 0
    [[ -f default.key ]] || fail "no key written to the default key's path"
    local written
    written=$(tr -d '\n' <default.key)
    [[ $written =~ ^[1-9]{32}$ ]] || fail "the key is not 32 characters 1 to 9"
    [[ $(wc -c <default.key) == 33 ]] || fail "the key file is not the key and one line end"
    grep -q "$written" stdout stderr && fail "keygen printed the key"
    if [[ $windows == 0 ]]; then
        [[ $(stat -c %a default.key) == 600 ]] || fail "key file mode $(stat -c %a default.key), not 600"
    else
        # Wine gives a file created with a private DACL no rights for others.
        (((8#$(stat -c %a default.key) & 8#007) == 0)) || fail "others may use the key: mode $(stat -c %a default.key)"
    fi
    t key-check
    expect 0
    make_text plain 1000
    t encrypt plain -o enciphered
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same enciphered expected

    t keygen
    expect 1 "default.key: already exists; a key is never overwritten"
    [[ $(tr -d '\n' <default.key) == "$written" ]] || fail "keygen changed an existing key"

    t keygen -o new/folders/other.key
    expect 0
    [[ $(tr -d '\n' <new/folders/other.key) =~ ^[1-9]{32}$ ]] || fail "no key in the new folders"
    [[ $(tr -d '\n' <new/folders/other.key) != "$written" ]] || fail "two keys came out the same"

    # Every digit turns up among a few hundred drawn ones.
    local i
    for i in 1 2 3 4 5 6 7 8; do
        t keygen -o "more$i.key"
        expect 0
    done
    local digits
    digits=$(cat more*.key | tr -d '\n' | fold -w 1 | sort -u | tr -d '\n')
    [[ $digits == 123456789 ]] || fail "digits drawn: $digits"
}

case_key_check() {
    t key-check
    expect 0
    grep -q "default.key (set by TARV_DEFAULT_KEY_FILE)" stdout || fail "key-check does not say where: $(cat stdout)"
    grep -q "is a usable key" stdout || fail "key-check does not accept a good key: $(cat stdout)"
    grep -q "$key" stdout stderr && fail "key-check printed the key"

    local -a contents=(
        "1234"
        "1234567890123456789012345678901x"
        "$key"$'\n'"more"
    )
    local -a verdicts=(
        "does not hold exactly 32 key characters"
        "holds a character other than 1 to 9"
        "holds more than one line"
    )
    local i
    for i in "${!contents[@]}"; do
        printf '%s\n' "${contents[$i]}" >candidate.key
        chmod 600 candidate.key
        t key-check candidate.key
        [[ $status == 1 ]] || fail "key-check accepted '${contents[$i]}'"
        grep -q "candidate.key ${verdicts[$i]}" stdout || fail "expected '${verdicts[$i]}': $(cat stdout)"
    done
    t key-check absent.key
    [[ $status == 1 ]] && grep -q "absent.key does not exist; provision one with 'tarv keygen'" stdout ||
        fail "missing key: $(cat stdout)"
    mkdir folder.key
    t key-check folder.key
    [[ $status == 1 ]] && grep -q "folder.key is not a regular file" stdout || fail "folder: $(cat stdout)"
    if [[ $windows == 1 ]]; then
        chmod 644 default.key
        t key-check
        [[ $status == 1 ]] || fail "key-check accepted a key that Everyone may read"
        grep -qF "$work/default.key is unprotected: its DACL lets a group of other users read or write it; that group is Everyone; remove its access with 'icacls \"$work/default.key\" /inheritance:d /remove:g *S-1-1-0'" stdout ||
            fail "key-check does not name Everyone and icacls: $(cat stdout)"
        chmod 600 default.key
        t key-check
        expect 0
    fi
    if [[ $windows == 0 ]]; then
        chmod 604 default.key
        t key-check
        [[ $status == 1 ]] && grep -q "default.key is unprotected" stdout || fail "unprotected: $(cat stdout)"
        chmod 640 default.key
        if setfacl -m u:65534:r default.key 2>/dev/null; then
            t key-check
            [[ $status == 1 ]] && grep -q "default.key has an access ACL that lets another user or group read or write it; remove the extra entries, e.g. with 'setfacl -b'" stdout ||
                fail "ACL: $(cat stdout)"
            setfacl -b default.key
        fi
        if [[ $(id -u) == 0 ]]; then
            chown 65534 default.key
            t key-check
            [[ $status == 1 ]] && grep -q "default.key is owned by another user" stdout || fail "owner: $(cat stdout)"
            chown 0 default.key
        fi
        unset TARV_DEFAULT_KEY_FILE
        t key-check
        grep -q "the installation's setting" stdout || fail "no installation path: $(cat stdout)"
    fi
}

# Folders named in other scripts than Latin: the tool takes its arguments
# and names as Unicode, and on Windows puts Tarv.key exactly where Tarv.dll
# beside it looks for it.
case_unicode_names() {
    local folder
    for folder in 'Łódź' '日本語の鍵'; do
        mkdir "$folder"
        make_text "$folder/plain" 3000
        t encrypt "$folder/plain" -o "$folder/暗号文"
        expect 0
        # The host program opens its files by ANSI names.
        cp "$folder/plain" plain.txt
        whole_text '#ENCRYPT' '#DEFAULT' plain.txt expected
        same "$folder/暗号文" expected
        t keygen -o "$folder/新しい/default.key"
        expect 0
        [[ -f "$folder/新しい/default.key" ]] || fail "keygen wrote elsewhere than $folder/新しい: $(ls -R)"
        t key-check "$folder/新しい/default.key"
        expect 0
    done
    if [[ $windows == 1 ]]; then
        unset TARV_DEFAULT_KEY_FILE
        local dll
        dll=$(dirname "$whole")/Tarv.dll
        for folder in 'Łódź' '日本語の鍵'; do
            cp "$tool" "$whole" "$dll" "$folder/"
            (cd "$folder" && "${run[@]}" ./tarv.exe keygen >../stdout 2>../stderr) || fail "keygen in $folder: $(cat stderr)"
            [[ -f "$folder/Tarv.key" ]] || fail "no Tarv.key in $folder: $(ls -A "$folder")"
            grep -qF "$folder\\Tarv.key" stdout || fail "keygen names another path: $(cat stdout)"
            [[ $(ls -A) == *"$folder"* && $(find . -maxdepth 1 -type d | wc -l) == 3 ]] ||
                fail "keygen made another folder: $(ls -A)"
            (cd "$folder" && "${run[@]}" ./tarv.exe encrypt plain -o tool.out &&
                "${run[@]}" ./"$(basename "$whole")" '#ENCRYPT' '#DEFAULT' plain library.out) 2>stderr ||
                fail "in $folder: $(cat stderr)"
            same "$folder/tool.out" "$folder/library.out"
            ! cmp -s "$folder/tool.out" expected || fail "the key beside tarv.exe in $folder was not used"
        done
    fi
}

# A setgid host takes no key path from its caller's environment.
case_setgid_host() {
    posix_only "setgid programs"
    [[ $(id -u) == 0 ]] || skip "making a setgid program that changes the group needs root"
    make_text plain 1000
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    cp "$whole" host
    chgrp 0 host
    chmod 2755 host
    set +e
    setpriv --regid=65534 --clear-groups ./host '#ENCRYPT' '#DEFAULT' plain got 2>stderr
    status=$?
    set -e
    [[ $status == 0 && -e got ]] && cmp -s got expected && fail "the setgid host used the key that TARV_DEFAULT_KEY_FILE names"
    [[ $status == 0 ]] || grep -q "Sorvane returned 2" stderr || fail "the setgid host failed otherwise: $(cat stderr)"
}

case_help_and_version() {
    t --version
    expect 0
    [[ $(tr -d '\r' <stdout) == "tarv $TARV_VERSION" ]] || fail "--version printed $(cat stdout)"
    local command
    for command in encrypt decrypt keygen key-check; do
        t "$command" --help
        expect 0
        grep -q "^Usage: tarv $command" stdout || fail "$command --help: $(cat stdout)"
    done
    t --help
    expect 0
    for command in encrypt decrypt keygen key-check; do
        grep -q "^  $command" stdout || fail "--help does not list $command"
    done
}

"case_$1"
