# Sourced: a Wine prefix of the build's own, started once so that each test
# program does not pay for Wine's first start.
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

wine_start() {
    # A prefix made before wine64 was installed runs 32-bit programs only.
    if grep -qx '#arch=win32' "$WINEPREFIX/system.reg" 2>/dev/null; then
        echo "wine.sh: $WINEPREFIX runs 32-bit programs only; remove it, and the next start makes one for both" >&2
        return 1
    fi
    # Persistent; fails only when a server for this prefix is already running.
    wineserver -p 2>/dev/null || true
    wineboot -i >/dev/null 2>&1
}

wine_stop() {
    wineserver -k 2>/dev/null || true
}
