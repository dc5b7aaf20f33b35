# Sourced by the completion checks: a completion runs the tool its command
# line names, "tarv", so the tool under test goes first on PATH under that
# name, run under the emulator in TARV_RUN where there is one.
#   tool_on_path TOOL FOLDER
tool_on_path() {
    local -a run
    read -r -a run <<<"${TARV_RUN:-}"
    mkdir "$2/bin"
    printf '#!/usr/bin/env bash\nexec %s "$@"\n' "$(printf '%q ' "${run[@]}" "$1")" >"$2/bin/tarv"
    chmod +x "$2/bin/tarv"
    PATH=$2/bin:$PATH
}
