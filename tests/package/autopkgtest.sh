#!/usr/bin/env bash
# Checks the Debian packages that scripts/dist-debian.sh built, changing
# nothing on this machine: lintian on the .deb, .changes and .dsc files
# with no error and no warning; then debian/tests/ (autopkgtest) against the
# built packages in a Debian 12 root of their own, made with mmdebstrap
# under PACKAGE_DIR and thrown away at the end. That root is a testbed no one
# keeps, so tests that break it (remove and purge) run there too.
#   autopkgtest.sh PACKAGE_DIR
# Needs root (mmdebstrap's root mode; chroot) and Debian's archive for apt.
set -euo pipefail
packages_dir=$(realpath "$1")
fail() { echo "autopkgtest: $*" >&2; exit 1; }

work=$(mktemp -d "$packages_dir/autopkgtest.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
echo "== lintian -EvIL +pedantic"
lint_status=0
lintian -EvIL +pedantic --fail-on error,warning "$packages_dir"/*.deb "$packages_dir"/*.changes \
    "$packages_dir"/*.dsc >"$work/lintian.txt" 2>&1 || lint_status=$?
grep -v -e '^N: ' -e '^running with root privileges' "$work/lintian.txt" || true
((lint_status == 0)) || fail "lintian reports errors or warnings (status $lint_status)"

debs=()
for deb in "$packages_dir"/*.deb; do
    [[ $deb == *-dbgsym_* ]] || debs+=("$deb")
done
dsc=$(ls "$packages_dir"/*.dsc)
sources=("$dsc" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$dsc" | sed "s|^|$packages_dir/|"))
echo "== autopkgtest ${debs[*]##*/} ${dsc##*/}, in a Debian 12 root of its own"

# A mount namespace of its own, in which the work folder is a private mount,
# so that nothing the root mounts reaches this machine's mounts; changing
# the propagation of / itself fails where / is no mount point, in a chroot.
# mmdebstrap builds the root in TMPDIR and discards it (target /dev/null)
# once the customize hooks, which run the tests and copy out their results,
# are done.
TMPDIR=$work unshare -m --propagation unchanged sh -c 'mount --bind "$TMPDIR" "$TMPDIR" &&
    mount --make-rprivate "$TMPDIR" && exec "$@"' sh \
    mmdebstrap --quiet --mode=root --variant=apt \
    --include=autopkgtest,dpkg-dev \
    --customize-hook='mkdir -p "$1/srv/packages"' \
    --customize-hook="copy-in ${debs[*]} ${sources[*]} /srv/packages" \
    --customize-hook='chroot "$1" sh -c "cd /srv/packages; autopkgtest --output-dir /srv/results \
        --ignore-restrictions=breaks-testbed ./*.deb ./*.dsc -- null; echo \$? >/srv/results/exit-status"' \
    --customize-hook="sync-out /srv/results $work/results" \
    bookworm /dev/null >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 40 "$work/mmdebstrap.log" >&2; fail "mmdebstrap could not make the root or run the tests"; }
cat "$work/results/summary" 2>/dev/null || true
status=$(cat "$work/results/exit-status")
if [[ $status != 0 ]] || grep -q -v -E ' PASS$' "$work/results/summary"; then
    tail -n 60 "$work/results/log" >&2
    fail "a test did not pass (autopkgtest status $status)"
fi
echo "autopkgtest: every test of debian/tests passed against ${debs[*]##*/}"
