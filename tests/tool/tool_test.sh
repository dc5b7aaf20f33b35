#!/usr/bin/env bash
# Runs the built tarv program as a user would, one case per call:
#   tool_test.sh CASE
# Environment: TARV_TOOL (the program), TARV_WHOLE_TEXT (one Sorvane call
# over a whole file, through the shared library), TARV_KERNEL_NAMES (the
# program that prints the kernels the processor runs), TARV_VERSION, TARV_RUN
# (an emulator and its arguments, such as wine or qemu-aarch64 -L ROOT, or
# empty). Exit status 77 marks a skipped case.
set -euo pipefail

tool=$TARV_TOOL
whole=$TARV_WHOLE_TEXT
read -r -a run <<<"${TARV_RUN:-}"
windows=0
[[ $tool == *.exe ]] && windows=1

work=$(mktemp -d "${TMPDIR:-/tmp}/tarv-tool-test.XXXXXX")
# The script alone cleans up: a child that a test's signal ends between
# fork and exec runs this trap too, and would remove the folder under it.
trap '[[ $BASHPID != "$$" ]] || { chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"; }' EXIT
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

# An emulator runs the program as its own process: the kernel never starts
# the program itself, so its file's setuid and setgid bits do nothing.
native_only() {
    [[ ${#run[@]} == 0 ]] || skip "$1 under an emulator"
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
# of 32 digits gives every byte back, and without NUL bytes, which would
# make it a binary file that a rewrite in place leaves alone.
make_text() {
    head -c "$2" /dev/urandom | tr 'a-z\000' 'A-Z\001' >"$1"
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
    # dd hands the text over 999 bytes at a time, so reads come up short.
    dd if=plain bs=999 status=none | "${run[@]}" "$tool" encrypt >enciphered
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same enciphered expected
    dd if=enciphered bs=999 status=none | "${run[@]}" "$tool" decrypt - | "${run[@]}" "$tool" encrypt - -o - |
        "${run[@]}" "$tool" decrypt >deciphered
    same deciphered plain
}

# Sizes around the key's length and around the tool's 64 KiB buffer, and a
# text of many buffers.
case_sizes() {
    local size
    for size in 0 1 31 32 33 65535 65536 65537 3145745; do
        head -c "$size" /dev/urandom >text
        # What is deciphered is cipher text, which holds no lower-case
        # letter where the key substitutes.
        for mode in ENCRYPT DECRYPT; do
            "${run[@]}" "$tool" "${mode,,}" <text >got || fail "${mode,,} of $size bytes failed"
            whole_text "#$mode" '#DEFAULT' text expected
            cmp -s got expected || fail "${mode,,} of $size bytes differs from one Sorvane call"
            cp got text
        done
    done
}

# A key file readable by its owner only, as a key must be.
key_file() {
    printf "$2" >"$1"
    chmod 600 "$1"
}

case_key_file() {
    make_text plain 5000
    local form line pattern
    # --key-file takes a key as keygen writes it, and nothing else: the
    # refusals are key-check's words, with nothing written.
    for form in "$key" "$key\n" "$key\r\n"; do
        key_file key.txt "$form"
        t encrypt --key-file key.txt plain -o got
        expect 0
        whole_text '#ENCRYPT' "$key" plain expected
        same got expected
        rm got
    done
    local -a refused=(
        'hello\n|holds a character other than 1 to 9'
        '0000\n|holds a character other than 1 to 9'
        '123\n|does not hold exactly 32 key characters'
        '#DEFAULT\n|holds a character other than 1 to 9'
        '|does not hold exactly 32 key characters'
        "$key\\r|holds a carriage return without a line feed"
        "$key\\nmore\\n|holds more than one line"
        '31415926535897932384626433832795123\n|does not hold exactly 32'
    )
    for line in "${refused[@]}"; do
        key_file key.txt "${line%%|*}"
        pattern=${line#*|}
        t encrypt --key-file key.txt plain -o got
        expect 1 "key.txt: $pattern"
        t key-check key.txt
        grep -q "key.txt: $pattern" stdout || fail "key-check does not say '$pattern': $(cat stdout)"
        [[ ! -e got ]] || fail "output written under the refused key file '${line%%|*}'"
    done

    # --host-key-file takes the first line as a host passes its key string:
    # any length, any characters, the first 32 counting.
    local -a host=(
        '31415926535897932384626433832795|0'
        '12345|27'
        '9999999999999999999999999999999988888888|0'
        'AB12 CD34|28'
        '#DEFAULT12|30'
    )
    for line in "${host[@]}"; do
        key_file key.txt "${line%%|*}\r\nsecond line\n"
        t decrypt --host-key-file key.txt plain -o got
        expect 0 "key.txt: ${line#*|} of the 32 key positions pass through"
        whole_text '#DECRYPT' "${line%%|*}" plain expected
        same got expected
        rm got
    done
    # Lines whose output would equal the input, or that name no key at all.
    local -a useless=(
        '|holds no key on its first line'
        '\n12345\n|holds no key on its first line'
        '12\00034\n|the key on its first line holds a NUL byte'
        '#DEFAULT\n|holds "#DEFAULT", which names no key'
        'hello\n|its key selects no cipher row'
        '00000000000000000000000000000000123\n|its key selects no cipher row'
    )
    for line in "${useless[@]}"; do
        key_file key.txt "${line%%|*}"
        t encrypt --host-key-file key.txt plain -o got
        expect 1 "key.txt: ${line#*|}"
        [[ ! -e got ]] || fail "output written under the useless key line '${line%%|*}'"
    done

    for form in --key-file --host-key-file; do
        t encrypt "$form" absent.txt plain -o got
        expect 1 "absent.txt: does not exist[[:space:]]*$"
        if [[ $windows == 0 ]]; then
            key_file key.txt "$key\n"
            chmod 644 key.txt
            t encrypt "$form" key.txt plain -o got
            expect 1 "key.txt: is unprotected"
        fi
        [[ ! -e got ]] || fail "output written under a key file that $form must refuse"
    done
}

case_default_key_errors() {
    make_text plain 100
    rm default.key
    t encrypt plain -o got
    expect 1 "default key .*default.key: does not exist"
    [[ ! -e got ]] || fail "output written without a key"
    printf '1234\n' >default.key
    chmod 600 default.key
    t decrypt plain
    expect 1 "default key .*default.key: does not hold exactly 32 key characters"
    [[ ! -s stdout ]] || fail "output written with a malformed key"
    # Under Wine mode 0644 reads back as a DACL entry that lets Everyone read.
    printf '%s\n' "$key" >default.key
    chmod 644 default.key
    t encrypt plain
    expect 1 "default key .*default.key: is unprotected"
    [[ ! -s stdout ]] || fail "output written with an unprotected key"
    whole_text '#ENCRYPT' '#DEFAULT' plain got 2>stderr && fail "the library used an unprotected key"
    grep -q "Sorvane returned 2" stderr || fail "the library did not refuse the unprotected key: $(cat stderr)"
}

# Each usage error names what is wrong in the tool's words, exits 2 and says
# where the usage is explained.
case_usage_errors() {
    local -a usages=(
        "|a command is required"
        "frobnicate|unknown command 'frobnicate'|tarv --help"
        "--bogus|unknown option '--bogus'|tarv --help"
        "-V|unknown option '-V'|tarv --help"
        "encrypt --bogus|encrypt: unknown option '--bogus'|tarv encrypt --help"
        "decrypt a b|decrypt: several FILEs need --in-place|tarv decrypt --help"
        "encrypt a b -o c|encrypt: -o takes one FILE only|tarv encrypt --help"
        "encrypt -r a|encrypt: -r needs --in-place|tarv encrypt --help"
        "encrypt --in-place a -|encrypt: - (standard input) cannot be one FILE among others|tarv encrypt --help"
        "rekey -r|rekey: -r needs a folder to walk|tarv rekey --help"
        "encrypt -q -v a|encrypt: --quiet and --verbose cannot be used together|tarv encrypt --help"
        "encrypt --in-place|encrypt: --in-place needs the FILE"
        "encrypt --in-place -|encrypt: --in-place needs the FILE"
        "encrypt --in-place x -o y|cannot be used together"
        "encrypt --key-file a --host-key-file b|cannot be used together"
        "encrypt -o|encrypt: --output needs a value|tarv encrypt --help"
        "decrypt --key-file|decrypt: --key-file needs a value"
        "keygen -o -|a key is never written to standard output|tarv keygen --help"
        "key-check a b|key-check: unexpected argument 'b'|tarv key-check --help"
        "decrypt a encrypt|decrypt: several FILEs need --in-place|tarv decrypt --help"
        "---|unknown option '---'|tarv --help"
        "encrypt ---|encrypt: unknown option '---'|tarv encrypt --help"
        "decrypt ---x|decrypt: unknown option '---x'|tarv decrypt --help"
        "encrypt --key-file a --key-file b|encrypt: --key-file is given more than once|tarv encrypt --help"
        "encrypt --in-place --in-place x|encrypt: --in-place is given more than once|tarv encrypt --help"
        "decrypt -f --force|decrypt: --force is given more than once"
        "encrypt -o a -o b|encrypt: --output is given more than once"
        "keygen -o a -o b|keygen: --output is given more than once"
        "help frobnicate|unknown command 'frobnicate'"
    )
    local usage args
    for usage in "${usages[@]}"; do
        IFS='|' read -r args pattern help <<<"$usage"
        # shellcheck disable=SC2086
        t $args
        [[ $status == 2 ]] || fail "'tarv $args' ended with status $status, not 2"
        grep -q "^tarv: .*$pattern" stderr || fail "'tarv $args' does not say '$pattern': $(cat stderr)"
        [[ -z $help ]] || grep -q "Run '$help' for usage" stderr || fail "'tarv $args' gives no help: $(cat stderr)"
        grep -Eq "required TEXT|A subcommand|following argument" stderr && fail "'tarv $args' speaks the parser's words: $(cat stderr)"
    done
    # A word with a line end in it is quoted, so that it cannot pass for a
    # message line of its own.
    t key-check a $'b\ntarv: forged'
    expect 2 "key-check: unexpected argument \"b\\\\ntarv: forged\""
    [[ $(grep -c '^tarv:' stderr) == 1 ]] || fail "a forged message line: $(cat stderr)"
    # An empty name, for each option that takes a file.
    local -a empty=("encrypt ''" "decrypt -o ''" "encrypt --key-file ''" "decrypt --host-key-file ''"
        "keygen -o ''" "key-check ''")
    for args in "${empty[@]}"; do
        eval "t $args"
        [[ $status == 2 ]] || fail "'tarv $args' ended with status $status, not 2"
        grep -q "^tarv: .*the file name is empty" stderr || fail "'tarv $args' does not say the name is empty: $(cat stderr)"
    done
    return 0
}

# After the command word every word is that command's: a word that names
# another command is a file name, never a second command.
case_command_words() {
    make_text encrypt 3000
    t decrypt encrypt
    expect 0
    whole_text '#DECRYPT' '#DEFAULT' encrypt expected
    same stdout expected
    cp encrypt decrypt
    t encrypt decrypt -o keygen
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' decrypt expected
    same keygen expected
    # No key is made, and the file named keygen is the one checked.
    TARV_DEFAULT_KEY_FILE=$work/absent.key t key-check keygen
    expect 1
    [[ ! -e absent.key ]] || fail "key-check keygen made a key"
    grep -q "Checking keygen as a default key file" stdout || fail "key-check keygen: $(cat stdout)"
    TARV_DEFAULT_KEY_FILE=$work/absent.key t keygen -o key-check
    expect 0
    [[ ! -e absent.key && -f key-check ]] || fail "keygen -o key-check wrote elsewhere: $(ls)"
    # "tarv help COMMAND" is that command's help.
    local command
    for command in encrypt decrypt keygen key-check; do
        t help "$command"
        expect 0
        mv stdout help.out
        t "$command" --help
        same help.out stdout
    done
    t help
    expect 0
    grep -q "^Usage: tarv" stdout || fail "help: $(cat stdout)"
}

case_input_errors() {
    t encrypt absent.txt
    expect 1 "absent.txt"
    mkdir folder
    t decrypt folder
    expect 1 "folder: Is a directory"
    [[ ! -s stdout ]] || fail "output written for an unreadable input"
}

# Each message names the cause it has: one row a command line (run with
# eval, so that it may close or redirect a stream), its exit status and what
# standard error says.
case_messages() {
    printf 'Meeting notes\nNext steps\n' >notes.txt
    cp notes.txt original
    [[ $windows == 1 ]] || printf 'keep me\n' >$'out\nname'
    local -a rows=(
        "encrypt --key-file notes.txt notes.txt -o got|1|notes.txt: (holds|does not hold) .*a key file holds a key as 'tarv keygen' writes it"
        "encrypt --key-file absent.txt notes.txt -o got|1|absent.txt: does not exist[[:space:]]*$"
        "decrypt --host-key-file absent.txt notes.txt -o got|1|absent.txt: does not exist[[:space:]]*$"
        "encrypt notes.txt -o notes.txt|1|notes.txt: input file is also the output"
        "encrypt notes.txt -o notes.txt --force|1|notes.txt: input file is also the output"
        "encrypt notes.txt -o ./notes.txt|1|notes.txt: input file is also the output"
        "encrypt notes.txt >&-|1|standard output: is closed"
        "encrypt -o got <&-|1|standard input: is closed"
        "decrypt - -o got <&-|1|standard input: is closed"
        "key-check >&-|1|standard output: is closed"
        "encrypt \$'new\nline'|1|\"new\\\\nline\": "
        "encrypt \$'tab\there' -o got|1|\"tab\\\\there\": "
        "encrypt \$'esc\e[1m'|1|\"esc\\\\x1b\\[1m\": "
        "encrypt --key-file \$'key\nname' notes.txt|1|\"key\\\\nname\": "
    )
    if [[ $windows == 0 ]]; then
        rows+=(
            "encrypt --in-place /dev/stdin <notes.txt|0|"
            "encrypt notes.txt -o \$'out\nname'|1|\"out\\\\nname\": already exists; use --force"
            "encrypt --in-place /dev/stdin < <(cat notes.txt)|1|/dev/stdin: is not a regular file"
        )
    fi
    local row form want pattern
    for row in "${rows[@]}"; do
        IFS='|' read -r form want pattern <<<"$row"
        # The key file's form is checked before its protection.
        [[ $windows == 0 ]] && chmod 644 notes.txt
        set +e
        eval "\"\${run[@]}\" \"\$tool\" $form" >stdout 2>stderr
        status=$?
        set -e
        [[ $status == "$want" ]] || fail "'tarv $form' ended with status $status, not $want: $(cat stderr)"
        [[ -z $pattern ]] || grep -Eq -- "^tarv: $pattern" stderr || fail "'tarv $form' does not say '$pattern': $(cat stderr)"
        [[ -e got ]] && fail "'tarv $form' wrote its output"
        [[ $form == *--in-place* ]] && cp original notes.txt
        same notes.txt original
    done
    return 0
}

case_output_refuses_overwrite() {
    make_text plain 1000
    printf 'keep me\n' >existing
    t encrypt plain -o existing
    expect 1 "existing: already exists; use --force to overwrite it"
    [[ $(cat existing) == "keep me" ]] || fail "the existing file was changed"
    t encrypt plain -o existing --force
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same existing expected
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

# A symbolic link of the user's own is followed: its target is rewritten or
# replaced, and the link stays a link.
case_rewrite_through_link() {
    make_text plain 20000
    cp plain original
    ln -s plain link
    t encrypt --in-place link
    expect 0
    [[ -L link ]] || fail "--in-place replaced the symbolic link itself"
    whole_text '#ENCRYPT' '#DEFAULT' original expected
    same plain expected
    printf 'OLD\n' >target
    ln -s target output
    t decrypt plain -o output --force
    expect 0
    [[ -L output ]] || fail "-o --force replaced the symbolic link itself"
    same target original
    no_leftovers .
}

# Who may read a file's text stays who may read it: an in-place copy gets
# the original's DACL, a new or replaced output the input's. Wine keeps no
# DACL of its own: it shows a file's mode as one and turns the DACL a file
# is created with into its mode, Everyone's entry into the others' bits.
others_read() {
    (((8#$(stat -c %a "$1") & 8#004) != 0))
}

case_rewrite_keeps_dacl() {
    ((windows)) || skip "the modes that POSIX rewrites keep are checked by in_place and output_protection"
    local mode
    for mode in 600 644; do
        make_text "plain$mode" 1000
        chmod "$mode" "plain$mode"
        printf 'OLD\n' >"existing$mode"
        chmod "$((mode == 600 ? 644 : 600))" "existing$mode"
    done
    for mode in 600 644; do
        t encrypt --in-place "plain$mode"
        expect 0
        t encrypt "plain$mode" -o "new$mode"
        expect 0
        t encrypt "plain$mode" -o "existing$mode" --force
        expect 0
        set +e
        "${run[@]}" "$tool" encrypt -o "piped$mode" <"plain$mode" >/dev/null 2>stderr
        status=$?
        set -e
        expect 0
        local file
        for file in "plain$mode" "new$mode" "existing$mode" "piped$mode"; do
            if [[ $mode == 600 ]]; then
                ! others_read "$file" || fail "$file: others may read it (mode $(stat -c %a "$file"))"
            else
                others_read "$file" || fail "$file: others may not read it (mode $(stat -c %a "$file"))"
            fi
        done
    done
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
        { "$@" encrypt --in-place small/text 2>stderr; echo "status $?"; } &&
        { "$@" encrypt original -o small/new 2>>stderr; echo "status $?"; } &&
        cmp -s original small/text && echo intact && echo "left:" $(ls -A small)'
    local report
    if [[ $(id -u) == 0 ]] && report=$(unshare -m sh -c "$script" sh "${run[@]}" "$tool" 2>/dev/null) && [[ $report == mounted* ]]; then
        :
    elif report=$(unshare -rm sh -c "$script" sh "${run[@]}" "$tool" 2>/dev/null) && [[ $report == mounted* ]]; then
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
    # keygen's and key-check's report is their work's too.
    local form
    for form in "key-check" "keygen -o full.key"; do
        set +e
        # shellcheck disable=SC2086
        "${run[@]}" "$tool" $form >/dev/full 2>stderr
        status=$?
        set -e
        expect 1 "standard output: No space left on device"
    done
    # A file size limit makes writes fail like a quota would.
    make_text big 300000
    cp big original
    set +e
    (trap '' XFSZ && ulimit -f 100 && exec "${run[@]}" "$tool" encrypt --in-place big) 2>stderr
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
    (ulimit -f 100 && exec "${run[@]}" "$tool" encrypt --in-place big) 2>stderr
    status=$?
    set -e
    [[ $status -gt 128 ]] || fail "the tool was not ended by a signal: status $status"
    same big original
    no_leftovers .

    # Every signal, sent at delays from before the first byte to after the
    # end, leaves one of two outcomes, whatever the machine's speed: ended
    # by the signal with the original whole, or exit 0 with the whole cipher
    # text. SIGKILL, which nothing can hold, leaves one of the two texts.
    # The same for -o, whose new file appears only when whole.
    head -c 33554432 /dev/zero | tr '\0' 'A' >big
    cp big original
    whole_text '#ENCRYPT' '#DEFAULT' original expected
    local signal delay pid ended=0 done_ok=0 form
    for signal in TERM INT HUP USR1 USR2 ALRM VTALRM XCPU KILL; do
        for delay in 0 0.01 0.03 0.1 0.3 0.8; do
            for form in in-place output; do
                if [[ $form == in-place ]]; then
                    "${run[@]}" "$tool" encrypt --in-place big &
                else
                    "${run[@]}" "$tool" encrypt original -o new &
                fi
                pid=$!
                sleep "$delay"
                kill -s "$signal" "$pid" 2>/dev/null || true
                set +e
                wait "$pid"
                status=$?
                set -e
                local result=big
                [[ $form == output ]] && result=new
                if [[ $status == 0 ]]; then
                    ((++done_ok))
                    same "$result" expected
                elif [[ $status -gt 128 ]]; then
                    ((++ended))
                    if [[ $signal == KILL ]]; then
                        if [[ $form == in-place ]]; then
                            cmp -s big original || same big expected
                        else
                            [[ ! -e new ]] || same new expected
                        fi
                    elif [[ $form == in-place ]]; then
                        same big original
                    else
                        [[ ! -e new ]] || fail "SIG$signal after $delay s left a new file"
                    fi
                else
                    fail "SIG$signal after $delay s: status $status; $(cat stderr 2>/dev/null)"
                fi
                no_leftovers .
                [[ -z $(ls -A | grep '^\.') ]] || fail "SIG$signal after $delay s left $(ls -A)"
                cp original big
                rm -f new
            done
        done
    done
    echo "ended by a signal: $ended, done: $done_ok" >&2
}

# Writing into the file being read would grow it without end: refused before
# a byte is written, whichever way the output reaches the input.
case_output_is_input() {
    make_text plain 100000
    cp plain original
    local -a forms=(
        'encrypt plain >>plain'
        'encrypt <plain >>plain'
        'encrypt - <plain 1<>plain'
        'encrypt plain -o plain --force'
        'decrypt - -o plain --force <plain'
    )
    local form
    for form in "${forms[@]}"; do
        set +e
        (ulimit -f 4096 && eval "timeout 60 ${run[*]} \"\$tool\" $form") 2>stderr
        status=$?
        set -e
        expect 1 "input file is also the output"
        same plain original
    done
    ln -s plain link
    t encrypt plain -o link --force
    expect 1 "input file is also the output"
    same plain original
    no_leftovers .
}

# A FIFO is refused or read only once nothing is left to refuse, so that a
# FIFO without a writer never makes the tool wait for nothing.
case_fifo() {
    posix_only "FIFOs"
    make_text plain 100000
    printf 'keep me\n' >existing
    mkfifo pipe
    local -a refusals=(
        "encrypt --in-place pipe|pipe: is not a regular file"
        "encrypt pipe -o existing|existing: already exists"
        "encrypt pipe -o pipe|pipe: input file is also the output"
        "decrypt pipe -o pipe --force|pipe: input file is also the output"
    )
    local refusal
    for refusal in "${refusals[@]}"; do
        set +e
        # shellcheck disable=SC2086
        timeout 10 "${run[@]}" "$tool" ${refusal%%|*} </dev/null >stdout 2>stderr
        status=$?
        set -e
        [[ $status != 124 ]] || fail "'tarv ${refusal%%|*}' waited for a writer"
        expect 1 "${refusal#*|}"
    done
    set +e
    timeout 10 "${run[@]}" "$tool" encrypt pipe 1<>pipe 2>stderr
    status=$?
    set -e
    [[ $status != 124 ]] || fail "'tarv encrypt pipe 1<>pipe' waited for itself"
    expect 1 "pipe: input file is also the output"
    [[ $(cat existing) == "keep me" ]] || fail "the existing file was changed"
    # A writer that comes later is still waited for and read to its end.
    timeout 20 "${run[@]}" "$tool" encrypt pipe -o from-pipe &
    local pid=$!
    sleep 0.3
    cat plain >pipe
    wait "$pid" || fail "reading a FIFO whose writer came late failed"
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    same from-pipe expected
}

# Character devices and FIFOs are written as they are, without --force;
# only a regular file is replaced, and never through a dangling link.
case_output_devices() {
    make_text plain 1000
    local null
    for null in /dev/null $( ((windows)) && echo NUL); do
        t encrypt plain -o "$null"
        expect 0
    done
    if [[ $windows == 0 ]]; then
        mkfifo out.fifo
        timeout 20 cat out.fifo >from-fifo &
        t encrypt plain -o out.fifo
        expect 0
        wait
        whole_text '#ENCRYPT' '#DEFAULT' plain expected
        same from-fifo expected
        ln -s gone.txt dangling
        t encrypt plain -o dangling --force
        expect 1 "dangling: is a symbolic link to a file that does not exist"
        [[ -L dangling && ! -e gone.txt ]] || fail "the dangling link was written through"
        printf 'keep me\n' >target.txt
        ln -s target.txt link
        t encrypt plain -o link
        expect 1 "link: already exists; use --force"
        t encrypt plain -o link --force
        expect 0
        [[ -L link ]] || fail "-o --force replaced the link itself"
        same target.txt expected
    fi
}

# A new or replaced -o file is the runner's, with the input's permission
# bits, or the umask's from a pipe: a private text stays private.
case_output_protection() {
    posix_only "permission bits"
    make_text plain 1000
    chmod 600 plain
    printf 'old\n' >existing
    chmod 644 existing
    t decrypt plain -o new
    expect 0
    t decrypt plain -o existing --force
    expect 0
    [[ $(stat -c %a new) == 600 && $(stat -c %a existing) == 600 ]] ||
        fail "-o gave modes $(stat -c %a new) and $(stat -c %a existing) to the text of a 0600 input"
    (umask 027 && cat plain | "${run[@]}" "$tool" decrypt -o piped) || fail "-o from a pipe failed"
    [[ $(stat -c %a piped) == 640 ]] || fail "-o from a pipe gave mode $(stat -c %a piped) under umask 027"
    if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
        chown 65534:65534 existing
        chmod 666 existing
        t decrypt plain -o existing --force
        expect 0
        [[ $(stat -c %u:%g:%a existing) == 0:0:600 ]] ||
            fail "-o --force kept the replaced file's owner and mode: $(stat -c %u:%g:%a existing)"
    fi
    no_leftovers .
}

# What another user planted at the -o name in a folder that others can
# write, FIFO or file, is never written; the runner's own FIFO there, and
# another user's FIFO in a folder only the runner can write, still are.
case_output_planted() {
    shared_folder
    make_text plain 1000
    whole_text '#DECRYPT' '#DEFAULT' plain expected
    as_nobody mkfifo shared/fifo
    as_nobody sh -c 'echo theirs >shared/file'
    local form
    for form in "decrypt plain -o shared/fifo" "decrypt plain -o shared/fifo --force" \
        "decrypt plain -o shared/file --force"; do
        # shellcheck disable=SC2086
        timeout 10 "${run[@]}" "$tool" $form </dev/null >stdout 2>stderr && status=0 || status=$?
        [[ $status != 124 ]] || fail "'tarv $form' opened the planted FIFO"
        expect 1 "shared/(fifo|file): belongs to another user, in a folder that others can write"
    done
    [[ $(cat shared/file) == theirs ]] || fail "the planted file was changed"
    mkfifo shared/mine
    timeout 20 cat shared/mine >from-mine &
    t decrypt plain -o shared/mine
    expect 0
    wait
    same from-mine expected
    mkdir private
    mkfifo private/fifo
    chown 65534 private/fifo
    timeout 20 cat private/fifo >from-private &
    t decrypt plain -o private/fifo
    expect 0
    wait
    same from-private expected
}

# --in-place keeps the access ACL and the extended attributes, so that the
# group bits do not turn into the old ACL mask for the owning group.
case_in_place_attributes() {
    posix_only "POSIX ACLs"
    command -v setfacl >/dev/null || skip "needs setfacl"
    make_text plain 1000
    cp plain original
    chmod 640 plain
    setfacl -m u:65534:r,g::-,m::r plain 2>/dev/null || skip "no ACLs on this filesystem"
    python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.note", b"kept")' plain 2>/dev/null ||
        skip "no user extended attributes on this filesystem"
    local before
    before=$(getfacl -cp plain)
    t encrypt --in-place plain
    expect 0
    [[ $(getfacl -cp plain) == "$before" ]] || fail "the ACL changed: $(getfacl -cp plain)"
    [[ $(stat -c %a plain) == 640 ]] || fail "the mode changed to $(stat -c %a plain)"
    [[ $(python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.note").decode())' plain) == kept ]] ||
        fail "user.note was not kept"
    t decrypt --in-place plain
    expect 0
    same plain original
    no_leftovers .
}

# An owner who is not in the file's group cannot give the copy that group:
# its group permissions go with it, said so, and a file whose ACL needs the
# group is left as it is.
case_in_place_foreign_group() {
    second_user
    chmod 711 "$work"
    mkdir theirs
    make_text theirs/plain 1000
    cp theirs/plain original
    printf '%s\n' "$key" >theirs/key
    chown -R 65534:0 theirs
    chmod 640 theirs/plain
    chmod 600 theirs/key
    export TARV_DEFAULT_KEY_FILE=$work/theirs/key
    set +e
    (cd theirs && as_nobody "${run[@]}" "$tool" encrypt --in-place plain) 2>stderr
    status=$?
    set -e
    expect 0 "plain: you are not in its group 0, so its group is now yours and its group permissions were removed"
    [[ $(stat -c %u:%g:%a theirs/plain) == 65534:65534:600 ]] ||
        fail "the copy is $(stat -c %u:%g:%a theirs/plain)"
    cp original theirs/plain
    chown 65534:0 theirs/plain
    if setfacl -m u:0:r theirs/plain 2>/dev/null; then
        set +e
        (cd theirs && as_nobody "${run[@]}" "$tool" encrypt --in-place plain) 2>stderr
        status=$?
        set -e
        expect 1 "plain: has an access ACL for its group 0, which you are not in"
        same theirs/plain original
        [[ $(stat -c %g theirs/plain) == 0 ]] || fail "the refused rewrite changed the group"
    fi
    no_leftovers theirs
}

# Many files in one run: each rewritten whole or left as it was, a failure
# reported by name without stopping the others, status 1 at the end; -r
# walks folders without following a link out of the tree.
case_many_files() {
    mkdir -p tree/inner/deeper outside originals
    local name
    for name in a tree/b tree/inner/c tree/inner/deeper/d outside/e; do
        make_text "$name" 5000
        cp "$name" "originals/${name//\//-}"
    done
    local links=0
    if [[ $windows == 0 ]]; then
        ln -s ../outside tree/inner/out-link
        ln -s ../../outside/e tree/inner/e-link
        mkfifo tree/fifo
        links=1
    fi
    printf 'unread' >tree/locked
    [[ $windows == 0 ]] && chmod 000 tree/locked
    t encrypt --in-place -r a tree missing
    if [[ $windows == 0 && $(id -u) != 0 ]]; then
        expect 1 "tree/locked: Permission denied"
    else
        expect 1
    fi
    grep -q "^tarv: missing: " stderr || fail "the missing file was not named: $(cat stderr)"
    [[ ! -s stdout ]] || fail "a run without -v printed: $(cat stdout)"
    for name in a tree/b tree/inner/c tree/inner/deeper/d; do
        whole_text '#ENCRYPT' '#DEFAULT' "originals/${name//\//-}" expected
        same "$name" expected
    done
    same outside/e originals/outside-e
    [[ $windows == 0 ]] && chmod 600 tree/locked
    t decrypt --in-place -r -v tree a
    expect 0
    tr -d '\r' <stdout | grep -Eqx "deciphered tree.inner.deeper.d" || fail "-v did not name each file: $(cat stdout)"
    ((links == 0)) || grep -q "^skipped tree/inner/out-link: is a symbolic link" stdout ||
        fail "-v did not name the link left out: $(cat stdout)"
    for name in a tree/b tree/inner/c tree/inner/deeper/d; do
        [[ $name == a ]] || same "$name" "originals/${name//\//-}"
    done
    t decrypt --in-place tree
    expect 1 "tree: is a folder; -r rewrites the files in it"
    t encrypt -q --in-place a missing
    expect 1 "missing"
    [[ $(wc -l <stderr) == 1 ]] || fail "-q kept more than the error: $(cat stderr)"
    same outside/e originals/outside-e
    no_leftovers .
}

# rekey: deciphered under the old key and enciphered under the new one in
# one pass, the file replaced whole with its protection kept; from a pipe
# to a pipe as well; the same key on both sides refused with nothing done.
case_rekey() {
    make_text plain 300007
    key_file old.key "$key\n"
    key_file new.key "29384756192837465564738291827364\n"
    "${run[@]}" "$tool" encrypt --key-file old.key plain -o text
    cp text before
    [[ $windows == 0 ]] && chmod 640 text
    t rekey --old-key-file old.key --new-key-file new.key text
    expect 0
    "${run[@]}" "$tool" encrypt --key-file new.key plain -o expected
    same text expected
    [[ $windows == 1 || $(stat -c %a text) == 640 ]] || fail "rekey changed the mode to $(stat -c %a text)"
    # From the default key, through a pipe.
    "${run[@]}" "$tool" encrypt plain -o default-text
    "${run[@]}" "$tool" rekey --new-key-file new.key <default-text >piped || fail "rekey from a pipe failed"
    same piped expected
    # A host's key string on one side.
    printf '%s\n' "$key" >old.host
    chmod 600 old.host
    cp before text
    t rekey --old-host-key-file old.host --new-key-file new.key text
    expect 0
    same text expected
    local -a refusals=(
        "rekey --old-key-file old.key --new-key-file old.key text|the old and the new key are the same"
        "rekey --new-key-file old.key text|the old and the new key are the same"
        "rekey text|the old and the new key are the same"
        "rekey --old-key-file absent.key --new-key-file new.key text|absent.key: does not exist"
        "rekey --old-key-file plain --new-key-file new.key text|plain: "
    )
    local refusal
    for refusal in "${refusals[@]}"; do
        # shellcheck disable=SC2086
        t ${refusal%%|*}
        expect 1 "${refusal#*|}"
        same text expected
    done
    t rekey --old-key-file new.key --new-key-file old.key -v text absent
    expect 1 "absent"
    tr -d '\r' <stdout | grep -qx "rekeyed text" || fail "-v did not name the rekeyed file: $(cat stdout)"
    same text before
    no_leftovers .
}

# On a terminal, a run over many files shows a progress line on standard
# error and removes it at the end; never with -q, never off a terminal.
case_progress() {
    posix_only "a terminal"
    command -v script >/dev/null || skip "needs script"
    mkdir many
    local i
    for i in $(seq 1 30); do make_text "many/$i" 2000; done
    # script gives the tool a terminal and copies what it shows.
    script -qec "${run[*]} $tool encrypt --in-place -r many" /dev/null </dev/null >progress
    grep -q "of 30 files" progress || fail "no progress line on a terminal: $(cat -A progress)"
    [[ -z $(tr '\r' '\n' <progress | tail -1 | tr -d ' ') ]] || fail "the progress line was left: $(cat -A progress)"
    script -qec "${run[*]} $tool decrypt -q --in-place -r many" /dev/null </dev/null >progress
    [[ ! -s progress ]] || fail "-q showed progress: $(cat -A progress)"
    t encrypt --in-place -r many
    [[ ! -s stderr ]] || fail "progress off a terminal: $(cat -A stderr)"
}

# --in-place on a file with other names would leave the plain text under
# them: refused unless --force, which rewrites this name only.
case_in_place_hard_links() {
    make_text plain 1000
    cp plain original
    ln plain other
    t encrypt --in-place plain
    expect 1 "plain: has 1 other name"
    same plain original
    t encrypt --in-place --force plain
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' original expected
    same plain expected
    same other original
}

# Root on a name in a shared sticky folder: another user's link there is
# never followed, whatever it points to.
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
}

# Cases that act as a second user, nobody, need root and setpriv.
second_user() {
    posix_only "users"
    [[ $(id -u) == 0 ]] || skip "needs root to act as a second user"
    command -v setpriv >/dev/null || skip "needs setpriv"
    emulator_for_nobody
}

# Under an emulator the second user's process reads the emulator's script
# and the program as files, which a build in a folder of root's alone
# (such as /root) keeps from it; the system runs a program itself for
# anyone who may reach it.
emulator_for_nobody() {
    ((${#run[@]} > 0)) || return 0
    local file
    for file in "${run[@]}" "$tool"; do
        [[ $file == /* && -f $file ]] || continue
        as_nobody test -r "$file" || skip "a second user cannot read $file, which the emulator reads"
    done
}

shared_folder() {
    second_user
    chmod 711 "$work"
    mkdir shared
    chmod 1777 shared
    printf 'VICTIM %s\n' "$key" >victim
    chmod 600 victim
    cp victim victim.original
}

case_in_place_foreign_link() {
    shared_folder
    as_nobody ln -s ../victim shared/note
    as_nobody ln -s .. shared/up
    local form name
    for name in shared/note shared/up/victim; do
        for form in "encrypt --in-place" "encrypt --in-place --force" "decrypt -f -o"; do
            # shellcheck disable=SC2086
            t $form "$name"
            [[ $form == *-o ]] && t decrypt victim.original -f -o "$name"
            expect 1 "$name: is a symbolic link of another user in a folder that others can write"
            same victim victim.original
        done
    done
    # The same link made by the user running the tool is followed.
    ln -s ../victim shared/mine
    t encrypt --in-place shared/mine
    expect 0
    [[ -L shared/mine ]] || fail "the user's own link was replaced"
}

# keygen walks the whole path by the link rule before it makes a folder:
# another user's link on the way is refused with nothing made through it.
case_keygen_foreign_link() {
    shared_folder
    mkdir elsewhere
    as_nobody ln -s ../elsewhere shared/keys
    t keygen -o shared/keys/new/default.key
    expect 1 "shared/keys/new/default.key: is a symbolic link of another user in a folder that others can write"
    [[ -z $(ls -A elsewhere) ]] || fail "keygen made $(ls -A elsewhere) through the link"
    # The user's own link is followed, and the folders made beyond it.
    ln -s ../elsewhere shared/mine
    t keygen -o shared/mine/new/default.key
    expect 0
    [[ -f elsewhere/new/default.key ]] || fail "no key through the user's own link"
    # A link to a folder on the way is no link to a missing file.
    make_text plain 100
    t encrypt plain -o shared/mine/new/out
    expect 0
    [[ -f elsewhere/new/out ]] || fail "no output through the user's own link to a folder"
}

# A folder that may be passed through but not listed, as home folders
# often are, on the way to the file: the tool goes through it as a shell
# redirection does.
case_folders_passed_through() {
    shared_folder
    mkdir -p home/user
    chmod 711 home
    chown 65534:65534 home/user
    cp default.key home/user/default.key
    chown 65534 home/user/default.key
    local user=$work/home/user
    as_nobody bash -c 'printf "PLAIN TEXT\n" >"$1/plain"' - "$user"
    local -a forms=(
        "encrypt --in-place $user/plain"
        "decrypt --in-place $user/plain"
        "encrypt $user/plain -o $user/new"
        "encrypt $user/plain -o $user/new --force"
        "keygen -o $user/keys/default.key"
        "key-check $user/keys/default.key"
    )
    local form
    for form in "${forms[@]}"; do
        set +e
        # shellcheck disable=SC2086
        TARV_DEFAULT_KEY_FILE=$user/default.key as_nobody "${run[@]}" "$tool" $form </dev/null >stdout 2>stderr
        status=$?
        set -e
        expect 0
    done
    [[ $(cat "$user/plain") == "PLAIN TEXT" ]] || fail "the round trip in place changed the text"
    [[ $(stat -c %U "$user/new") == nobody ]] || fail "the -o file is not the user's"
    no_leftovers home
}

# Files the runner may not write: the message names the file, not the
# folder that refused its new copy.
case_foreign_file_messages() {
    shared_folder
    chmod 755 "$work"
    mkdir -p locked
    printf 'plain text\n' >locked/notes.txt
    chmod 644 locked/notes.txt
    cp default.key nobody.key
    chown 65534 nobody.key
    local form
    for form in "encrypt --in-place locked/notes.txt" "encrypt nobody.key -o locked/notes.txt --force"; do
        set +e
        # shellcheck disable=SC2086
        TARV_DEFAULT_KEY_FILE=$work/nobody.key as_nobody "${run[@]}" "$tool" $form </dev/null >stdout 2>stderr
        status=$?
        set -e
        expect 1 "locked/notes.txt: Permission denied"
    done
    [[ $(cat locked/notes.txt) == "plain text" ]] || fail "the file was changed"
}

# A setuid or setgid copy of the tool would read any file for its caller.
case_setuid_copy() {
    native_only "setuid and setgid programs"
    shared_folder
    printf 'root only\n' >secret
    chmod 600 secret
    cp "$tool" suid-tarv
    chmod 4755 suid-tarv
    cp "$tool" sgid-tarv
    chgrp 0 sgid-tarv
    chmod 2755 sgid-tarv
    local copy
    for copy in suid-tarv sgid-tarv; do
        set +e
        setpriv --reuid=65534 --regid=65534 --clear-groups "./$copy" encrypt secret </dev/null >stdout 2>stderr
        status=$?
        set -e
        if [[ $status == 1 ]] && grep -q "Permission denied" stderr; then
            skip "this filesystem ignores setuid and setgid bits"
        fi
        expect 1 "refuses to run with other user or group ids than its runner's"
        [[ ! -s stdout ]] || fail "the $copy copy wrote the file out"
    done
}

# A path longer than PATH_MAX is walked one folder at a time, for -o as
# for --in-place.
case_long_path_output() {
    posix_only "PATH_MAX"
    make_text plain 3000
    whole_text '#ENCRYPT' '#DEFAULT' plain expected
    local folder long=. i
    folder=$(printf 'f%.0s' {1..200})
    mkdir deep
    (cd deep && for i in {1..24}; do mkdir "$folder" && cd "$folder"; done)
    for i in {1..24}; do long+=/$folder; done
    long=deep/${long#./}
    ((${#long} > 4096)) || fail "the path is only ${#long} long"
    t encrypt plain -o "$long/out"
    expect 0
    t decrypt plain -o "$long/out" --force
    expect 0
    t encrypt --in-place "$long/out"
    expect 0
    # A shell reaches the file one folder at a time too.
    local here=$PWD
    cd deep
    for i in {1..24}; do cd "$folder"; done
    cp out "$here/got"
    cd "$here"
    whole_text '#DECRYPT' '#DEFAULT' plain twice
    whole_text '#ENCRYPT' '#DEFAULT' twice expected
    same got expected
}

# A hostile user swaps the name for a link to another file, again and again,
# while root rewrites or overwrites that name: the linked file is never
# replaced.
case_shared_folder_race() {
    shared_folder
    local victim_node
    victim_node=$(stat -c %i victim)
    as_nobody bash -c '
        cd shared && end=$((SECONDS + 30))
        while ((SECONDS < end)) && [[ ! -e ../stop ]]; do
            printf "plain text\n" >.n && mv -f .n note
            ln -sfn ../victim .l && mv -Tf .l note
        done' &
    local swapper=$! runs=0 done_ok=0 refused=0 status
    local end=$((SECONDS + 8))
    while ((SECONDS < end)); do
        set +e
        # --in-place and -o --force in turn: both replace the name.
        if ((runs % 2)); then
            "${run[@]}" "$tool" encrypt victim.original -o shared/note --force 2>stderr
        else
            "${run[@]}" "$tool" encrypt --in-place shared/note 2>stderr
        fi
        status=$?
        set -e
        ((++runs))
        # A rewrite that lost to a swap may leave root's file under the
        # name, which the other user may not replace in a sticky folder.
        [[ $(stat -c %u shared/note 2>/dev/null) != 0 ]] || rm -f shared/note
        [[ $status == 0 ]] && ((++done_ok))
        [[ $status == 1 ]] && ((++refused))
        [[ $(stat -c %i victim) == "$victim_node" ]] && cmp -s victim victim.original || break
    done
    touch stop
    wait "$swapper" 2>/dev/null || true
    [[ $(stat -c %i victim) == "$victim_node" ]] || fail "the link's target was replaced (run $runs)"
    same victim victim.original
    echo "runs: $runs, replaced the plain file: $done_ok, refused: $refused" >&2
    ((done_ok + refused == runs)) || fail "runs that neither succeeded nor were refused"
    [[ -z $(find shared -name '.note.tarv-*') ]] || fail "copies left in the shared folder"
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
    if [[ $windows == 0 ]]; then
        # The key's mode is set whatever the umask.
        (umask 777 && "${run[@]}" "$tool" keygen -o masked.key >/dev/null) || fail "keygen under umask 777 failed"
        [[ $(stat -c %a masked.key) == 600 ]] || fail "key file mode $(stat -c %a masked.key) under umask 777"
        t key-check masked.key
        expect 0
    fi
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
        grep -q "candidate.key: ${verdicts[$i]}" stdout || fail "expected '${verdicts[$i]}': $(cat stdout)"
    done
    t key-check absent.key
    [[ $status == 1 ]] && grep -q "absent.key: does not exist; provision one with 'tarv keygen'" stdout ||
        fail "missing key: $(cat stdout)"
    mkdir folder.key
    t key-check folder.key
    [[ $status == 1 ]] && grep -q "folder.key: is not a regular file" stdout || fail "folder: $(cat stdout)"
    if [[ $windows == 1 ]]; then
        chmod 644 default.key
        t key-check
        [[ $status == 1 ]] || fail "key-check accepted a key that Everyone may read"
        grep -qF "$work/default.key: is unprotected: its DACL lets a group of other users read or write it; that group is Everyone; remove its access with 'icacls \"$work/default.key\" /inheritance:d /remove:g *S-1-1-0'" stdout ||
            fail "key-check does not name Everyone and icacls: $(cat stdout)"
        chmod 600 default.key
        t key-check
        expect 0
    fi
    if [[ $windows == 0 ]]; then
        chmod 604 default.key
        t key-check
        [[ $status == 1 ]] && grep -q "default.key: is unprotected" stdout || fail "unprotected: $(cat stdout)"
        chmod 640 default.key
        if setfacl -m u:65534:r default.key 2>/dev/null; then
            t key-check
            [[ $status == 1 ]] && grep -q "default.key: has an access ACL that lets another user or group read or write it; remove the extra entries, e.g. with 'setfacl -b'" stdout ||
                fail "ACL: $(cat stdout)"
            setfacl -b default.key
        fi
        if [[ $(id -u) == 0 ]]; then
            chown 65534 default.key
            t key-check
            [[ $status == 1 ]] && grep -q "default.key: is owned by another user" stdout || fail "owner: $(cat stdout)"
            chown 0 default.key
        fi
        unset TARV_DEFAULT_KEY_FILE
        t key-check
        grep -q "the installation's setting" stdout || fail "no installation path: $(cat stdout)"
    fi
}

# refuse_key PATH WORDS: every way of naming PATH as the key is refused with
# key-check's words and status 1, and nothing is written; the library
# refuses it as the default key too.
refuse_key() {
    local form
    for form in --key-file --host-key-file; do
        t encrypt "$form" "$1" plain -o got
        expect 1 "$1: $2; "
        [[ ! -e got ]] || fail "output written under $1 ($form)"
    done
    TARV_DEFAULT_KEY_FILE=$1 t encrypt plain -o got
    expect 1 "default key $1: $2"
    [[ ! -e got ]] || fail "output written under the default key $1"
    TARV_DEFAULT_KEY_FILE=$1 t key-check
    [[ $status == 1 ]] && grep -q "$1: $2; " stdout || fail "key-check on $1: $(cat stdout)"
    TARV_DEFAULT_KEY_FILE=$1 whole_text '#ENCRYPT' '#DEFAULT' plain got 2>stderr &&
        fail "the library used the key at $1"
    grep -q "Sorvane returned 2" stderr || fail "the library did not refuse $1: $(cat stderr)"
}

# accept_key PATH: key-check and the tool take the key at PATH.
accept_key() {
    t key-check "$1"
    expect 0
    grep -q "$1: is a usable key" stdout || fail "key-check on $1: $(cat stdout)"
    t encrypt --key-file "$1" plain -o got
    expect 0
    rm got
}

readonly unsafe_folder="lies in a folder that another user could change"
readonly foreign_link="is reached through a symbolic link of another user in a folder that others can write"
readonly unsafe_way="is reached through a folder that another user could change"

# Every folder a key lies in, up to /, is its owner's or root's to change
# and writable by nobody else, unless sticky: nobody else can then rename
# the key away.
case_key_folders() {
    posix_only "folder modes"
    make_text plain 100
    mkdir -p group/inner
    key_file group/k.key "$key\n"
    key_file group/inner/k.key "$key\n"
    chmod 770 group
    refuse_key group/k.key "$unsafe_folder"
    refuse_key group/inner/k.key "$unsafe_folder"
    grep -q "every folder up to / must be owned by the key's owner or root" stdout || fail "no remedy: $(cat stdout)"
    # Through a link the folders checked are the ones it leads to.
    ln -s group/k.key own-link.key
    refuse_key own-link.key "$unsafe_folder"
    chmod 1777 group
    accept_key group/k.key
    accept_key group/inner/k.key
    chmod 757 group
    refuse_key group/k.key "$unsafe_folder"
    # The reader's own link there, to a key in a safe folder: anyone may
    # swap it for a link of their own.
    ln -s ../default.key group/mine.key
    refuse_key group/mine.key "$unsafe_way"
    chmod 1777 group
    accept_key group/mine.key
}

# As root, with user nobody planting links and renaming files in the
# folders it may write.
case_key_foreign_link() {
    shared_folder
    make_text plain 100
    key_file other.key "$key\n"
    # A link of another user's, in a sticky folder, to a key of root's.
    as_nobody ln -s "$work/other.key" shared/k.key
    refuse_key shared/k.key "$foreign_link"
    grep -q "name the file it leads to" stdout || fail "no remedy: $(cat stdout)"
    as_nobody ln -s "$work" shared/up
    refuse_key shared/up/other.key "$foreign_link"
    # The key renamed away in a folder others can write, another user's link
    # put in its place.
    mkdir open
    chmod 777 open
    key_file open/k.key "$key\n"
    refuse_key open/k.key "$unsafe_folder"
    as_nobody mv open/k.key open/gone.key
    as_nobody ln -s "$work/other.key" open/k.key
    refuse_key open/k.key "$foreign_link"
    # Another user's folder, the key in it still root's.
    mkdir theirs
    chown 65534 theirs
    key_file theirs/k.key "$key\n"
    refuse_key theirs/k.key "$unsafe_folder"
    # Links that only root could have changed are followed, whoever owns
    # them; so are root's own links in the sticky folder.
    ln -s other.key nobody-in-root-folder.key
    chown -h 65534 nobody-in-root-folder.key
    accept_key nobody-in-root-folder.key
    ln -s ../other.key shared/mine.key
    accept_key shared/mine.key
    # The key file itself cannot be renamed away in the sticky folder.
    key_file shared/root.key "$key\n"
    as_nobody mv shared/root.key shared/gone.key 2>/dev/null && fail "nobody renamed root's key in a sticky folder"
    accept_key shared/root.key
}

# Each key message names the real cause and a remedy that would work.
case_key_messages() {
    make_text plain 100
    printf '%s\r' "$key" >default.key
    t encrypt plain
    expect 1 "default.key: holds a carriage return without a line feed"
    if [[ $windows == 0 ]]; then
        printf '%s\n' "$key" >default.key
        chmod 000 default.key
        t encrypt plain
        expect 1 "default.key: cannot be read; check its permissions and owner"
        grep -q keygen stderr && fail "an unreadable key is told to run keygen: $(cat stderr)"
        local long
        long=$work/$(printf 'k%.0s' {1..300})
        TARV_DEFAULT_KEY_FILE=$long t encrypt plain
        expect 1 "has a path that is too long; choose a shorter path"
        TARV_DEFAULT_KEY_FILE=$long t key-check
        grep -q "has a path that is too long" stdout || fail "key-check: $(cat stdout)"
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
    native_only "setgid programs"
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
    [[ $(head -1 stdout | tr -d '\r') == "tarv $TARV_VERSION" ]] || fail "--version printed $(cat stdout)"
    grep -q "MIT licence" stdout || fail "--version gives no licence: $(cat stdout)"
    local kernel
    kernel=$(sed -n 's/^Kernel: //p' stdout | tr -d '\r')
    [[ -n $kernel ]] && "${run[@]}" "$TARV_KERNEL_NAMES" --supported | grep -xF "$kernel" >/dev/null ||
        fail "--version names no kernel this processor runs: $(cat stdout)"
    local command
    for command in encrypt decrypt rekey keygen key-check; do
        t "$command" --help
        expect 0
        grep -q "^Usage: tarv $command" stdout || fail "$command --help: $(cat stdout)"
    done
    t --help
    expect 0
    for command in encrypt decrypt rekey keygen key-check; do
        grep -q "^  $command" stdout || fail "--help does not list $command"
    done
    grep -q "^Exit status: 0 when the work is done; 1 when it failed .*; 2 when the command line is wrong" stdout ||
        fail "--help does not give the exit status rule: $(cat stdout)"
    t encrypt --help
    grep -q "Symbolic links:.*owned by another user" stdout || fail "encrypt --help does not give the link rule"
    # Each option line: its names, what value it takes, and its words.
    local line
    for line in "-o,--output FILE  " "--key-file KEYFILE  " "--host-key-file KEYFILE  " "--in-place  "; do
        grep -qF -- "$line" stdout || fail "encrypt --help has no line '$line': $(cat stdout)"
    done
    grep -q "^--in-place excludes --output, --key-file excludes --host-key-file" stdout ||
        fail "encrypt --help does not say which options exclude which"
    for command in encrypt decrypt rekey keygen key-check; do
        t "$command" --help
        grep -Eq "TEXT|Excludes:" stdout && fail "$command --help speaks the parser's words: $(cat stdout)"
    done
    return 0
}

# Cipher text holds no lower-case letter where the key substitutes, since
# enciphering folds letters to capitals there: decrypt and rekey refuse a
# text that does, and write nothing of it.
readonly never_enciphered="holds lower-case letters where the key substitutes: not enciphered with this key"

case_decrypt_refuses_plain_text() {
    printf 'Meeting notes\nNext steps\n' >notes.txt
    cp notes.txt original
    local form
    key_file new.key "31415926535897932384626433832795\n"
    for form in "decrypt --in-place notes.txt" "decrypt notes.txt -o got" "rekey --new-key-file new.key notes.txt" \
        "rekey --old-key-file new.key notes.txt"; do
        # shellcheck disable=SC2086
        t $form
        expect 1 "notes.txt: $never_enciphered"
        same notes.txt original
        [[ ! -e got ]] || fail "'tarv $form' wrote its output"
    done
    no_leftovers .
    # To standard output the run stops before the buffer that holds the
    # letter: the 64 KiB of cipher text before it are deciphered.
    make_text plain 65536
    "${run[@]}" "$tool" encrypt plain >mixed
    cat notes.txt >>mixed
    t decrypt mixed
    expect 1 "mixed: $never_enciphered"
    same stdout plain
    set +e
    "${run[@]}" "$tool" rekey --new-key-file new.key <mixed >stdout 2>stderr
    status=$?
    set -e
    expect 1 "standard input: $never_enciphered"
    [[ $(wc -c <stdout) == 65536 ]] || fail "rekey wrote $(wc -c <stdout) bytes, not the first buffer's 65536"
    # -r goes on with the next file and fails at the end.
    mkdir tree
    printf 'Shopping list\n' | "${run[@]}" "$tool" encrypt >tree/a.tarv
    cp notes.txt tree/b.txt
    cp tree/a.tarv tree/c.tarv
    t decrypt --in-place -r tree
    expect 1 "tree[/\\]b.txt: $never_enciphered"
    same tree/b.txt notes.txt
    [[ $(cat tree/a.tarv) == "SHOPPING LIST" && $(cat tree/c.tarv) == "SHOPPING LIST" ]] ||
        fail "the cipher texts beside the plain one were not deciphered: $(cat tree/a.tarv tree/c.tarv)"
    # Real cipher text is never refused, whatever bytes it was made from;
    # where the key passes bytes through, any byte may stand. Positions
    # count from the start of the text, across buffers.
    head -c 200000 /dev/urandom >random
    "${run[@]}" "$tool" encrypt <random >enciphered
    t decrypt enciphered -o got
    expect 0
    rm got
    key_file host.key "1234x6789123456789123456789123456\n"
    local at want
    for at in 65540 65541 4 5; do
        { head -c "$at" /dev/zero | tr '\0' 'Q'; printf 'x'; } >text
        want=0
        ((at % 32 == 4)) || want=1
        t decrypt --host-key-file host.key text -o got
        [[ $status == "$want" ]] || fail "a lower-case letter at offset $at: status $status, not $want: $(cat stderr)"
        rm -f got
    done
}

# A file with a NUL byte is taken for a binary file, whose lower-case bytes
# enciphering would turn into capitals for good: a rewrite in place leaves
# it as it is, unless --binary.
readonly binary_file="holds NUL bytes, so it is taken for a binary file"

case_binary_files() {
    printf '\037\213\010\000packed bytes\000and more' >a.gz
    # A NUL byte well after a lower-case letter: still a binary file, also
    # to decrypt.
    { printf 'ELF header'; head -c 100000 /dev/zero | tr '\0' 'Z'; printf '\000tail'; } >program
    mkdir tree tree/inner
    cp a.gz program tree/inner/
    make_text tree/notes 3000
    cp -r tree original
    key_file new.key "31415926535897932384626433832795\n"
    local command
    for command in "encrypt --in-place" "decrypt --in-place" "rekey --new-key-file new.key"; do
        # shellcheck disable=SC2086
        t $command a.gz
        expect 1 "a.gz: $binary_file"
        # shellcheck disable=SC2086
        t $command program
        expect 1 "program: $binary_file"
    done
    same a.gz original/inner/a.gz
    same program original/inner/program
    # -r passes over them; -v names them.
    t encrypt --in-place -r -v tree
    expect 0
    # Windows names the files of a walk with its own separator.
    grep -Eq "^skipped tree[/\\]inner[/\\]a.gz: $binary_file" stdout || fail "-v does not name a.gz: $(cat stdout)"
    grep -Eq "^skipped tree[/\\]inner[/\\]program: $binary_file" stdout ||
        fail "-v does not name program: $(cat stdout)"
    [[ ! -s stderr ]] || fail "-r reported a binary file as an error: $(cat stderr)"
    cmp -s tree/notes original/notes && fail "the text beside the binary files was not enciphered"
    t decrypt --in-place -r tree
    expect 0
    diff -r tree original >/dev/null || fail "a round trip over the tree changed it"
    # Named with --binary, a binary file is rewritten as any other.
    t encrypt --in-place --binary a.gz
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' original/inner/a.gz expected
    same a.gz expected
    t decrypt --in-place --binary a.gz
    expect 0
    t encrypt --binary a.gz
    expect 2 "encrypt: --binary needs --in-place"
    t encrypt --help
    grep -q -- "--binary .*lower-case bytes would come back as capitals" stdout || fail "--help does not say why"
    no_leftovers .
}

# The progress line: at most ten times a second, however many files, and
# with the total, the share done and the time left when the total is known.
case_progress_line() {
    posix_only "a terminal"
    command -v script >/dev/null || skip "needs script"
    mkdir many
    local i
    for i in $(seq 1 2001); do printf 'FILE %d\n' "$i" >"many/$i"; done
    local started ended draws
    started=$(date +%s%N)
    script -qec "${run[*]} $tool encrypt --in-place -r many" /dev/null </dev/null >progress
    ended=$(date +%s%N)
    draws=$(tr '\r' '\n' <progress | grep -c ' files, ' || true)
    ((draws >= 1)) || fail "no progress line: $(cat -A progress | head -c 300)"
    # The run took (ended - started) ns at most: one line, then one per
    # tenth of a second.
    ((draws <= 1 + (ended - started) / 100000000)) ||
        fail "$draws progress lines in $(((ended - started) / 1000000)) ms"
    make_text big 3000000
    script -qec "${run[*]} $tool decrypt --in-place many/1 many/2 big" /dev/null </dev/null >progress
    tr '\r' '\n' <progress | grep -Eq '^tarv: [0-9]+ of 3 files, .* of 2\.9 MiB \([0-9]+%\), .*/s, [0-9].* left' ||
        fail "no total, share or time left: $(tr '\r' '\n' <progress | grep files | head -3)"
    # One file of more than 1 GiB, sparse so that it takes no room.
    truncate -s 1100M sparse
    script -qec "${run[*]} $tool encrypt sparse -o /dev/null" /dev/null </dev/null >progress
    tr '\r' '\n' <progress | grep -Eq '^tarv: [0-9.]+ [KMG]iB of 1\.1 GiB \([0-9]+%\), .*/s, [0-9].* left' ||
        fail "one large file: $(tr '\r' '\n' <progress | grep tarv | head -3)"
}

# No core file, which would hold the key and the plain text: the tool
# turns its own off whatever the limit it was given.
case_no_core_dump() {
    posix_only "core limits"
    # Under an emulator the process is the emulator's, with its own limits.
    native_only "the tool's own process limits"
    mkfifo fifo
    chmod 666 fifo
    key_file runner.key "$key\n"
    local -a runner=()
    if [[ $(id -u) == 0 ]]; then
        command -v setpriv >/dev/null || skip "needs setpriv"
        # As root, the owner of /proc/PID says nothing of dumping.
        chmod 711 "$work"
        chown 65534 runner.key
        runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    fi
    # The tool waits for the FIFO's writer, the key read.
    (
        ulimit -c unlimited
        exec "${runner[@]}" "$tool" encrypt --key-file runner.key fifo
    ) >stdout 2>stderr &
    local pid=$!
    # The tool sets both at its start, before it opens the FIFO, and then
    # waits there: until it has, the process shows the shell's settings.
    local tries
    for tries in $(seq 1 300); do
        [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == *tarv* ]] &&
            grep -Eq '^Max core file size +0 +0 ' "/proc/$pid/limits" &&
            [[ $(stat -c %u "/proc/$pid/status") == 0 ]] && break
        sleep 0.1
    done
    grep -Eq '^Max core file size +0 +0 ' "/proc/$pid/limits" ||
        fail "core limit: $(grep core "/proc/$pid/limits"); $(cat stderr)"
    [[ $(stat -c %u "/proc/$pid/status") == 0 ]] || fail "the tool is dumpable: /proc/$pid is not root's"
    kill -QUIT "$pid"
    wait "$pid" || true
    [[ -z $(find . -name 'core*') ]] || fail "a core file: $(find . -name 'core*')"
}

# Every name and word shown is quoted when it holds a character that a
# terminal obeys or that reorders the text: C0 and C1 controls,
# bidirectional controls, and bytes of no UTF-8 character.
case_quoted_names() {
    local -a rows=(
        $'a\u009bb|"a\\\\u009bb"'
        $'a\u202eb|"a\\\\u202eb"'
        $'a\u2067b|"a\\\\u2067b"'
        $'a\u200fb|"a\\\\u200fb"'
        $'a\u061cb|"a\\\\u061cb"'
        $'a\u2028b|"a\\\\u2028b"'
        $'\u0141\u00f3d\u017a|\u0141\u00f3d\u017a'
    )
    [[ $windows == 1 ]] || rows+=($'a\x9bb|"a\\\\x9bb"' $'caf\xe9|"caf\\\\xe9"')
    local row name shown
    for row in "${rows[@]}"; do
        name=${row%%|*}
        shown=${row#*|}
        t encrypt "$name"
        expect 1 "$shown: "
        [[ $shown == \"* ]] && grep -qF -- "$name" stderr && fail "the name $shown was shown raw: $(cat -A stderr)"
        # A word of the command line is in single quotes when it needs none.
        [[ $shown == \"* ]] || shown="'$shown'"
        t "$name"
        expect 2 "unknown command $shown"
    done
    # As -v names the files it rewrites.
    if [[ $windows == 0 ]]; then
        make_text $'r\u202etxt.exe' 100
        t encrypt --in-place -v $'r\u202etxt.exe'
        expect 0
        grep -qx 'enciphered "r\\u202etxt.exe"' stdout || fail "-v: $(cat -A stdout)"
    fi
    # The parser's own messages quote what they were given.
    t encrypt --in-place=$'\e]0;owned\a' x
    expect 2 "encrypt: --in-place takes no value, not \"\\\\x1b\\]0;owned\\\\x07\""
    grep -q $'\e' stderr && fail "an escape passed through: $(cat -A stderr)"
    return 0
}

# An option given twice is refused as every other is; an option before its
# command word is told where it goes; a pipe as key file is no file.
case_option_rules() {
    local -a usages=(
        "encrypt -q -q a|encrypt: --quiet is given more than once|tarv encrypt --help"
        "decrypt -v --verbose a|decrypt: --verbose is given more than once"
        "rekey -q --quiet a|rekey: --quiet is given more than once"
        "rekey --binary --binary a|rekey: --binary is given more than once"
        "rekey --binary|rekey: --binary needs a FILE to rewrite"
        "-o x encrypt a|'-o' is an option of encrypt: it goes after the command word, as in 'tarv encrypt -o ...'"
        "--in-place decrypt a|'--in-place' is an option of decrypt: it goes after the command word"
        "-r rekey a|'-r' is an option of rekey: it goes after the command word"
        "-o k.key keygen|'-o' is an option of keygen: it goes after the command word"
    )
    local usage args pattern help
    for usage in "${usages[@]}"; do
        IFS='|' read -r args pattern help <<<"$usage"
        # shellcheck disable=SC2086
        t $args
        [[ $status == 2 ]] || fail "'tarv $args' ended with status $status, not 2: $(cat stderr)"
        grep -qF -- "$pattern" stderr || fail "'tarv $args' does not say '$pattern': $(cat stderr)"
        [[ -z $help ]] || grep -q "Run '$help' for usage" stderr || fail "'tarv $args' gives no help: $(cat stderr)"
    done
    [[ ! -e x && ! -e k.key ]] || fail "a misplaced -o wrote a file"
    if [[ $windows == 0 ]]; then
        make_text plain 100
        local form
        for form in --key-file --host-key-file; do
            t encrypt "$form" <(printf '%s\n' "$key") plain
            expect 1 "/dev/fd/[0-9]+: is not a regular file"
        done
        t key-check <(printf '%s\n' "$key")
        expect 1
        grep -q "is not a regular file" stdout || fail "key-check of a pipe: $(cat stdout)"
        TARV_DEFAULT_KEY_FILE=<(printf '%s\n' "$key") t encrypt plain
        expect 1 "default key /dev/fd/[0-9]+: is not a regular file"
    fi
}

# keygen keeps a key only where the library would use it, and tells a user
# who may not write the default key's path how to write one elsewhere.
case_keygen_refusals() {
    posix_only "folder modes"
    mkdir open
    chmod 777 open
    t keygen -o open/k.key
    expect 1 "open/k.key: lies in a folder that another user could change"
    [[ ! -e open/k.key ]] || fail "keygen left a key the library refuses"
    ln -s "$work" open/link
    t keygen -o open/link/k.key
    expect 1 "open/link/k.key: (is reached through a folder that another user could change|goes through a symbolic link)"
    [[ ! -e k.key ]] || fail "keygen left a key through a link in a folder others can write"
    chmod 1777 open
    t keygen -o open/k.key
    expect 0
    mkdir locked
    chmod 555 locked
    local -a runner=()
    if [[ $(id -u) == 0 ]]; then
        command -v setpriv >/dev/null || skip "needs setpriv"
        chmod 711 "$work"
        emulator_for_nobody
        runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    fi
    set +e
    TARV_DEFAULT_KEY_FILE=$work/locked/default.key "${runner[@]}" "${run[@]}" "$tool" keygen </dev/null >stdout 2>stderr
    status=$?
    set -e
    expect 1 "locked/default.key: Permission denied; .*'tarv keygen -o FILE'.*TARV_DEFAULT_KEY_FILE"
}

# The library's folder rule on every folder the key's path passes, and the
# tool's link rule the same: a link, whoever owns it, in a folder that
# others can write and that is not sticky could be swapped at any moment.
case_key_way_folders() {
    posix_only "folder modes"
    make_text plain 100
    mkdir -p keys open/inner
    key_file keys/cur.key "$key\n"
    chmod 777 open
    ln -s ../keys/cur.key open/cur
    ln -s ../../keys/cur.key open/inner/cur
    refuse_key open/cur "$unsafe_way"
    refuse_key open/inner/cur "$unsafe_way"
    grep -q "every folder on the way to the key" stdout || fail "no remedy: $(cat stdout)"
    chmod 1777 open
    accept_key open/cur
    accept_key open/inner/cur
    # The tool's own rule, for the files it rewrites and writes.
    chmod 777 open
    printf 'VICTIM\n' >victim
    cp victim victim.original
    ln -s ../victim open/note
    local form
    for form in "encrypt --in-place open/note" "encrypt plain -o open/note --force" \
        "encrypt --in-place open/inner/../note"; do
        # shellcheck disable=SC2086
        t $form
        expect 1 "open/.*note: goes through a symbolic link in a folder that others can write and that is not sticky"
        same victim victim.original
    done
    chmod 1777 open
    t encrypt --in-place open/note
    expect 0
    [[ -L open/note ]] || fail "the link was replaced"
}


# The keys of a run are never its victims: the default key's file and the
# key files named are left out by -r (-v names them), refused when named,
# and never written as -o; a file that holds exactly a key as keygen
# writes it likewise, unless --include-key-files.
case_key_never_rewritten() {
    mkdir x
    export TARV_DEFAULT_KEY_FILE=$work/x/default.key
    key_file x/default.key "$key\n"
    key_file x/own.key "29384756192837465564738291827364\n"
    key_file x/spare.key "11111111222222223333333344444444\r\n"
    make_text x/notes 3000
    mkdir keys
    cp x/*.key x/notes keys/
    t encrypt --in-place -r -v x
    expect 0
    local name
    for name in default.key own.key spare.key; do
        same "x/$name" "keys/$name"
    done
    tr -d '\r' <stdout | grep -Eq "^skipped x.default.key: holds the default key of this run" ||
        fail "-v did not name the key left out: $(cat stdout)"
    tr -d '\r' <stdout | grep -Eq "^skipped x.spare.key: holds exactly a key as 'tarv keygen' writes it" ||
        fail "-v did not name the key-shaped file left out: $(cat stdout)"
    whole_text '#ENCRYPT' '#DEFAULT' keys/notes expected
    same x/notes expected
    cp keys/notes x/notes
    local -a refusals=(
        "decrypt --host-key-file x/own.key --in-place x/own.key|x/own.key: holds the key of --host-key-file"
        "encrypt --in-place --include-key-files x/default.key|x/default.key: holds the default key"
        "encrypt x/notes -o x/default.key --force|x/default.key: holds the default key"
        "decrypt --key-file x/own.key x/notes -o x/own.key --force|x/own.key: holds the key of --key-file"
        "encrypt x/notes -o x/spare.key --force|x/spare.key: holds exactly a key as 'tarv keygen' writes it"
        "encrypt --in-place x/spare.key|x/spare.key: holds exactly a key"
        "rekey --old-key-file x/own.key --new-key-file keys/spare.key x/own.key|x/own.key: holds the key of --old-key-file"
        "rekey --old-key-file keys/spare.key --new-key-file x/own.key x/own.key|x/own.key: holds the key of --new-key-file"
    )
    local refusal
    for refusal in "${refusals[@]}"; do
        # shellcheck disable=SC2086
        t ${refusal%%|*}
        expect 1 "${refusal#*|}"
        for name in default.key own.key spare.key; do
            same "x/$name" "keys/$name"
        done
    done
    # The other file named with a key is done all the same.
    t encrypt --key-file x/own.key --in-place x/notes x/own.key
    expect 1 "x/own.key: holds the key of --key-file of this run"
    same x/own.key keys/own.key
    whole_text '#ENCRYPT' 29384756192837465564738291827364 keys/notes expected
    same x/notes expected
    # Another name of a key is the key.
    ln x/default.key x/hard
    t encrypt --in-place --force x/hard
    expect 1 "x/hard: holds the default key"
    if [[ $windows == 0 ]]; then
        ln -s default.key x/soft
        t encrypt --in-place x/soft
        expect 1 "x/soft: holds the default key"
    fi
    same x/default.key keys/default.key
    t encrypt --in-place --include-key-files x/spare.key
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' keys/spare.key expected
    same x/spare.key expected
    if [[ $windows == 1 ]]; then
        # Tarv.key beside tarv.exe, the default key without the variable.
        unset TARV_DEFAULT_KEY_FILE
        mkdir app
        cp "$tool" "$(dirname "$whole")/Tarv.dll" app/
        make_text app/readme 1000
        (cd app && "${run[@]}" ./tarv.exe keygen >/dev/null 2>&1) || fail "keygen beside tarv.exe failed"
        cp app/Tarv.key keys/Tarv.key
        # The running tarv.exe and its Tarv.dll cannot be replaced; the
        # rest is rewritten.
        (cd app && "${run[@]}" ./tarv.exe encrypt --in-place -r -v . >../stdout 2>../stderr) || true
        same app/Tarv.key keys/Tarv.key
        tr -d '\r' <stdout | grep -q "enciphered .*readme" || fail "-r did not rewrite app/readme: $(cat stdout stderr)"
        tr -d '\r' <stdout | grep -q "Tarv.key: holds the default key" || fail "-v did not name Tarv.key: $(cat stdout)"
    fi
    no_leftovers .
}

# Each file once: a file reached twice in a run, by its name again, another
# name or link of it, or folders that overlap, is rewritten once, the others
# skipped with a note; rekey over a file named twice leaves it under the
# new key.
case_each_file_once() {
    mkdir -p t/g originals
    make_text f 2000
    make_text t/a 2000
    make_text t/g/b 2000
    cp f t/a t/g/b originals/
    ln f hard
    local absolute=$work/f
    [[ $windows == 0 ]] || absolute=Z:$work/f
    local -a names=(f ./f "$absolute" hard)
    if [[ $windows == 0 ]]; then
        ln -s f soft
        names+=(soft)
    fi
    t encrypt --in-place --force "${names[@]}"
    expect 0 "./f: is the same file as f, which this run rewrites; it is rewritten once"
    grep -q "^tarv: hard: is the same file as f" stderr || fail "no note for the hard link: $(cat stderr)"
    whole_text '#ENCRYPT' '#DEFAULT' originals/f expected
    same f expected
    # --force rewrites the name given first; the other keeps the old text.
    same hard originals/f
    local -a runs=("t t/g|t/g: is a folder this run walks already" "t t|t: is a folder this run walks already"
        "t/ t|t: is a folder this run walks already"
        "t/g t|t.g.b: is (reached more than once|the same file as t.g.b)")
    local line
    for line in "${runs[@]}"; do
        cp originals/a t/a
        cp originals/b t/g/b
        # shellcheck disable=SC2086
        t encrypt --in-place -r ${line%%|*}
        expect 0 "${line#*|}"
        whole_text '#ENCRYPT' '#DEFAULT' originals/a expected
        same t/a expected
        whole_text '#ENCRYPT' '#DEFAULT' originals/b expected
        same t/g/b expected
    done
    key_file old.key "$key\n"
    key_file new.key "29384756192837465564738291827364\n"
    "${run[@]}" "$tool" encrypt --key-file old.key originals/a -o r.tarv
    t rekey --old-key-file old.key --new-key-file new.key r.tarv r.tarv ./r.tarv
    expect 0 "r.tarv: is reached more than once"
    rm expected
    "${run[@]}" "$tool" encrypt --key-file new.key originals/a -o expected
    same r.tarv expected
    no_leftovers .
}

# A link given as the folder to walk is refused, on Windows as elsewhere.
case_walk_link_root() {
    mkdir tree
    make_text tree/a 1000
    cp tree/a original
    ln -s tree rootlink
    t encrypt --in-place -r rootlink
    expect 1 "rootlink: is a symbolic link"
    same tree/a original
}

# A tree deeper than any stack: -r walks it in a loop with few descriptors
# open at a time (here at most 64 in all). Windows enters 512 folders deep
# and says so for the rest.
case_walk_deep_tree() {
    perl -e 'mkdir "deep"; chdir "deep"; for my $i (1..20000) { mkdir "d" or die; chdir "d" or die;
        if ($i == 300 || $i == 20000) { open my $f, ">", "f" or die; print $f "DEEP $i\n"; } }'
    # cmp takes no path longer than the system's limit.
    deep_file() {
        perl -e 'chdir "deep"; for (1..$ARGV[0]) { chdir "d" or die } open my $f, "<", "f" or die; print <$f>' "$1"
    }
    printf 'DEEP 300\n' >shallow
    printf 'DEEP 20000\n' >bottom
    if [[ $windows == 0 ]]; then
        set +e
        (ulimit -n 64 && exec "${run[@]}" "$tool" encrypt --in-place -r deep </dev/null >stdout 2>stderr)
        status=$?
        set -e
        expect 0
        whole_text '#ENCRYPT' '#DEFAULT' bottom expected
        deep_file 20000 >got
        same got expected
    else
        t encrypt --in-place -r deep
        expect 1 "lies more than 512 folders deep in the tree, which a walk does not enter on Windows"
    fi
    whole_text '#ENCRYPT' '#DEFAULT' shallow expected
    deep_file 300 >got
    same got expected
}

# A folder swapped for a link to another folder after the walk listed it
# leads nowhere: its files are refused, nothing outside the tree changes.
# The run is held in its first message (standard error a full pipe) until
# the swap is made, between the listing and the first rewrite.
case_walk_swapped_folder() {
    [[ -r /proc/self/wchan ]] || skip "needs /proc/PID/wchan"
    mkdir -p t/a t/b outside
    make_text t/a/x 1000
    make_text t/b/f 1000
    make_text outside/f 1000
    cp outside/f original
    cp t/b/f listed
    mkfifo errors
    exec 3<>errors
    # A pipe holds 64 KiB by default; the tool's next write waits.
    head -c 65536 /dev/zero >errors
    # The link is refused once t is walked, before any rewrite.
    ln -s t/a alink
    "${run[@]}" "$tool" encrypt --in-place -r t alink </dev/null >stdout 2>errors &
    local pid=$! held=0 process here
    here=$(pwd -P)
    # Wine may run tarv.exe as a process of its own: the one in this folder
    # that waits to write.
    for _ in $(seq 3000); do
        for process in /proc/[0-9]*; do
            [[ $(readlink "$process/cwd" 2>/dev/null) == "$here" &&
                $(cat "$process/wchan" 2>/dev/null) == *pipe_write* ]] && held=1
        done
        ((held == 0)) || break
        sleep 0.01
    done
    ((held == 1)) || { kill "$pid" 2>/dev/null || true; fail "the run never stopped at its first message"; }
    mv t/b t/b.listed
    ln -s ../outside t/b
    head -c 65536 <&3 >/dev/null
    set +e
    wait "$pid"
    status=$?
    set -e
    local line messages=
    while IFS= read -r -t 1 line <&3; do messages+=$line$'\n'; done
    exec 3<&-
    printf '%s' "$messages" >stderr
    expect 1 "t.b: was moved or replaced while the tree was walked"
    same outside/f original
    same t/b.listed/f listed
    whole_text '#ENCRYPT' '#DEFAULT' original expected
    cmp -s outside/f expected && fail "a file outside the tree was enciphered"
    return 0
}

# Rewrites and their copies: another program's writes are never lost, a
# copy is readable by no one who could not read what it is made from, and
# any name the system allows can be rewritten.

# Without a lease (another filesystem, or a file of another user) only the
# file's size and times tell of another program's writes, and a write
# through a descriptor opened before the commit may come after it.
needs_leases() {
    printf 'probe\n' >lease.probe
    python3 -c 'import fcntl, sys; fcntl.fcntl(open(sys.argv[1]), fcntl.F_SETLEASE, fcntl.F_RDLCK)' lease.probe \
        2>/dev/null || skip "no leases on this filesystem"
    rm lease.probe
}

# digits_as_marks: each line's digits as the punctuation marks that every
# key passes through unchanged, so that a line reads the same enciphered.
digits_as_marks() {
    tr '0-9' '!@#$%^&*()'
}

# Another program appends lines while the file is rewritten again and
# again: whatever the timing, every line it wrote is in the file under its
# name, once and in order, and each run either rewrote the file or left it
# as that program made it, saying so.
case_rewrite_concurrent_appends() {
    posix_only "leases"
    needs_leases
    {
        printf 'HEADER TEXT\n'
        head -c 2000000 /dev/zero | tr '\0' 'A'
        printf '\n'
    } >log
    seq 1 300 | digits_as_marks >lines
    (while IFS= read -r line; do printf '%s\n' "$line" >>log && sleep 0.005; done <lines) &
    local appender=$! runs=0 rewritten=0
    while kill -0 "$appender" 2>/dev/null; do
        set +e
        "${run[@]}" "$tool" encrypt --in-place log 2>stderr
        status=$?
        set -e
        ((++runs))
        if [[ $status == 0 ]]; then
            ((++rewritten))
        else
            expect 1 "log: (was changed by another program|is open for writing in another program)"
        fi
    done
    wait "$appender"
    grep -x '[!@#$%^&*()]\+' log >appended || true
    same appended lines
    echo "runs: $runs, rewritten: $rewritten" >&2
    # With no other writer the rewrite goes ahead.
    cp log before
    t encrypt --in-place log
    expect 0
    whole_text '#ENCRYPT' '#DEFAULT' before expected
    same log expected
    no_leftovers .
}

# A program that holds the file open for writing would go on writing to
# the replaced file after a rewrite: the file is left for it, and what it
# writes next is under the name. Linux tells so through a lease.
case_rewrite_writer_holds_open() {
    posix_only "leases"
    needs_leases
    printf 'FIRST LINE\n' >log
    local form
    for form in "encrypt --in-place log" "rekey --new-key-file new.key log"; do
        key_file new.key "29384756192837465564738291827364\n"
        exec 3>>log
        set +e
        # shellcheck disable=SC2086
        "${run[@]}" "$tool" $form 3>&- </dev/null >stdout 2>stderr
        status=$?
        set -e
        printf 'NEXT LINE\n' >&3
        exec 3>&-
        expect 1 "log: is open for writing in another program"
        [[ $(cat log) == $'FIRST LINE\nNEXT LINE' ]] || fail "'tarv $form' lost a write: $(cat log)"
        printf 'FIRST LINE\n' >log
    done
    no_leftovers .
}

# An -o file is readable by no one who could not read its input: the
# input's mode goes with the input's group, its ACL as an ACL, and a
# folder's default ACL adds no one. A rewrite keeps exactly the original's
# ACL, none when it had none.
case_copy_acls() {
    posix_only "POSIX ACLs"
    command -v setfacl >/dev/null || skip "needs setfacl"
    mkdir open
    setfacl -d -m u:65534:r open 2>/dev/null || skip "no ACLs on this filesystem"
    make_text plain 1000
    chmod 600 plain
    setfacl -m u:65534:r plain
    t decrypt plain -o out
    expect 0
    [[ $(getfacl -cp out) == "$(getfacl -cp plain)" ]] || fail "-o gave the ACL $(getfacl -cp out)"
    [[ $(stat -c %a out) == 640 ]] || fail "-o gave mode $(stat -c %a out)"
    # In the folder, without an ACL of their own.
    make_text open/plain 1000
    setfacl -b open/plain
    chmod 640 open/plain
    cp open/plain open/original
    t encrypt open/plain -o open/out
    expect 0
    t encrypt --in-place open/plain
    expect 0
    t decrypt plain -o open/acl-out
    expect 0
    local file
    for file in open/out open/plain; do
        [[ $(getfacl -cp "$file") == $'user::rw-\ngroup::r--\nother::---' ]] ||
            fail "$file took the folder's default ACL: $(getfacl -cp "$file")"
        [[ $(stat -c %a "$file") == 640 ]] || fail "$file has mode $(stat -c %a "$file")"
    done
    [[ $(getfacl -cp open/acl-out) == "$(getfacl -cp plain)" ]] || fail "-o in the folder gave $(getfacl -cp open/acl-out)"
    # With an ACL of its own, a rewrite there keeps exactly that one.
    setfacl -m u:1234:r open/plain
    local before
    before=$(getfacl -cp open/plain)
    t decrypt --in-place open/plain
    expect 0
    [[ $(getfacl -cp open/plain) == "$before" ]] || fail "the rewrite gave the ACL $(getfacl -cp open/plain)"
    same open/plain open/original
    if [[ $(id -u) == 0 ]]; then
        chgrp 65534 plain
        setfacl -b plain
        chmod 640 plain
        t decrypt plain -o grouped
        expect 0
        [[ $(stat -c %g:%a grouped) == 65534:640 ]] || fail "-o gave $(stat -c %g:%a grouped), not the input's group"
    fi
    no_leftovers .
}

# A runner who is not in the input's group cannot give the -o file that
# group: the file then has its owner's bits alone.
case_output_foreign_group() {
    second_user
    chmod 711 "$work"
    mkdir theirs
    chown 65534:65534 theirs
    make_text theirs/plain 1000
    cp default.key theirs/key
    chown 65534:0 theirs/plain theirs/key
    chmod 640 theirs/plain
    local out
    for out in out acl-out; do
        # The second time with an ACL, whose mask shows as group bits.
        [[ $out == out ]] || setfacl -m u:0:r theirs/plain 2>/dev/null || continue
        set +e
        (cd theirs && TARV_DEFAULT_KEY_FILE=$work/theirs/key as_nobody "${run[@]}" "$tool" decrypt plain -o "$out") </dev/null 2>stderr
        status=$?
        set -e
        expect 0
        [[ $(stat -c %u:%a "theirs/$out") == 65534:600 ]] || fail "$out is $(stat -c %u:%g:%a "theirs/$out")"
        [[ $(getfacl -cp "theirs/$out" 2>/dev/null | grep -c '^user:[^:]') == 0 ]] ||
            fail "$out has an ACL: $(getfacl -cp "theirs/$out")"
    done
}

# Names as long as the system allows, in ASCII and in characters of two
# bytes, are rewritten and replaced; their copies' names are shortened.
case_long_names() {
    posix_only "names of 255 bytes: Wine gives no final path longer than MAX_PATH"
    local ascii wide
    ascii=$(printf 'n%.0s' {1..251}).txt
    wide=$(printf 'é%.0s' {1..127})x
    ((${#ascii} == 255)) && [[ $(printf '%s' "$wide" | wc -c) == 255 ]] || fail "the names are not 255 bytes long"
    local name
    for name in "$ascii" "$wide"; do
        make_text "$name" 5000
        cp "$name" original
        whole_text '#ENCRYPT' '#DEFAULT' original expected
        t encrypt --in-place "$name"
        expect 0
        same "$name" expected
        t decrypt --in-place "$name"
        expect 0
        same "$name" original
        rm "$name"
        t encrypt original -o "$name"
        expect 0
        t encrypt original -o "$name" --force
        expect 0
        same "$name" expected
        no_leftovers .
        rm "$name"
    done
}

# The process that runs the tool whose command line names this test's
# folder: under Wine a 64-bit program may run beside the one started (which
# runs start.exe), so a signal to that one would not reach it.
tool_process() {
    local pid line
    for pid in $(pgrep -f -- "$work/"); do
        line=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
        [[ $line == *tarv.exe* && $line != start.exe* && $line != *pgrep* ]] && echo "$pid" && return 0
    done
    return 1
}

# Windows: however the run ends (Ctrl+C, a console closed, the process
# killed), the hidden copy goes with it: the system removes it with its
# last handle. A copy waiting for its input is ended, and a rewrite of a
# big file at delays from its start to its end; each leaves the old file
# whole (or, the rewrite done, the new one) and no copy, for every timing.
case_windows_copy_ends_with_process() {
    ((windows)) || skip "POSIX removes its copies in its signal handlers, checked by in_place_signal"
    head -c 50000000 /dev/zero | tr '\0' 'A' >big
    cp big original
    whole_text '#DECRYPT' '#DEFAULT' original expected
    local signal delay started pid writer i
    # Until the ended process's handles are closed, a second or so.
    gone() {
        for i in $(seq 1 300); do
            [[ -z $(find . -maxdepth 1 -name '.*.tarv-*') ]] && return 0
            sleep 0.1
        done
        return 1
    }
    # end SIGNAL: ends the tool's process once it runs, and waits for it.
    end() {
        for i in $(seq 1 300); do
            pid=$(tool_process) && break
            kill -0 "$started" 2>/dev/null || break
            sleep 0.02
        done
        [[ -z $pid ]] || kill -s "$1" "$pid" 2>/dev/null || true
        while [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
        wait "$started" 2>/dev/null || true
        pid=
    }
    for signal in INT TERM HUP KILL; do
        rm -f input.fifo
        mkfifo input.fifo
        # In a session of its own: Wine may pass a console event on to the
        # whole process group.
        setsid bash -c 'exec 5>input.fifo && printf TEXT >&5 && exec sleep 60' &
        writer=$!
        "${run[@]}" "$tool" decrypt -o "$work/out" <input.fifo 2>/dev/null &
        started=$!
        until [[ -n $(find . -maxdepth 1 -name '.out.tarv-*') ]] || ! kill -0 "$started" 2>/dev/null; do sleep 0.02; done
        end "$signal"
        kill -s KILL "$writer" 2>/dev/null || true
        wait "$writer" 2>/dev/null || true
        gone || fail "SIG$signal left the copy of a waiting -o: $(ls -A)"
        [[ ! -e out ]] || fail "SIG$signal left an -o file of an unfinished input"
        for delay in 0.05 0.2 0.5 1; do
            "${run[@]}" "$tool" decrypt --in-place "$work/big" 2>/dev/null &
            started=$!
            sleep "$delay"
            end "$signal"
            gone || fail "SIG$signal after $delay s left a copy: $(ls -A)"
            cmp -s big original || same big expected
            cp original big
        done
    done
}


# A name ending in "." names the folder there, as the system takes it: a file
# before it is no folder, and nothing is written to or through it.
case_output_name_ending_in_dot() {
    posix_only "the link-rule walk"
    make_text plain 100
    cp plain kept
    mkdir folder
    ln -s folder/. link
    local output
    for output in plain/. folder/. folder/.. link; do
        t encrypt plain -o "$output" --force
        case $output in
        plain/.) expect 1 "plain/.: Not a directory" ;;
        *) expect 1 "$output: names a folder, not a file" ;;
        esac
    done
    same plain kept
    [[ -z $(ls -A folder) ]] || fail "a name ending in '.' left $(ls -A folder) in the folder"
}

"case_$1"
