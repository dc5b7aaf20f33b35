#!/usr/bin/env bash
# Builds the Python package's wheel from a copy of python/ as a user would
# (python3 -m build --no-isolation, with the build packages the system
# has), installs it into a fresh venv with pip and no index, and runs a host
# there against the built library: the example host, and a round trip of a
# str, bytes and a buffer in place.
#   python_wheel.sh PYTHON PYTHON_SOURCE_DIR LIBRARY VERSION
set -euo pipefail
python=$1 package_source=$2 library=$(realpath "$3") version=$4
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/sorvane.py

fail() { echo "python wheel: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy, so that the build's own folders stay out of the source tree; the
# licence is a link to the project's.
cp -RL "$package_source" "$work/source"
(cd "$work/source" && "$python" -m build --no-isolation --wheel --outdir "$work/dist" . >"$work/build.log" 2>&1) ||
    { cat "$work/build.log" >&2; fail "python3 -m build --no-isolation --wheel failed"; }
wheel=$work/dist/tarv-$version-py3-none-any.whl
[[ -f $wheel ]] || fail "no $(basename "$wheel"): $(ls "$work/dist")"
"$python" - "$wheel" "$version" <<'PYTHON' || fail "the wheel is not whole"
import sys, zipfile
wheel, version = sys.argv[1:]
names = zipfile.ZipFile(wheel).namelist()
for name in ("tarv/__init__.py", "tarv/py.typed", f"tarv-{version}.dist-info/LICENSE"):
    assert name in names, f"the wheel holds no {name}: {names}"
PYTHON

"$python" -m venv "$work/venv"
PIP_NO_CACHE_DIR=1 "$work/venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-index --no-deps \
    "$wheel"

mkdir "$work/host"
cd "$work/host"
unset PYTHONPATH
export TARV_LIBRARY=$library
"$work/venv/bin/python" - "$work/venv" "$version" <<'PYTHON'
import array, os, sys
import tarv
from importlib import metadata

venv, version = sys.argv[1:]
assert os.path.realpath(tarv.__file__).startswith(os.path.realpath(venv)), tarv.__file__
assert metadata.version("tarv") == version == tarv.__version__
assert os.path.isfile(os.path.join(os.path.dirname(tarv.__file__), "py.typed"))
key = "12345678912345678912345678912345"
assert tarv.encrypt("Hello, World 42", key=key) == "L8Q0Y,JCF4DLWVW"
assert tarv.decrypt(b"L8Q0Y,JCF4DLWVW", key=key) == b"HELLO, WORLD 42"
buffer = array.array("B", b"Meet me at noon, Z\xfcrich")
tarv.encrypt_in_place(buffer, key=key)
tarv.decrypt_in_place(memoryview(buffer), key=key)
assert buffer.tobytes() == b"MEET ME AT NOON, Z\xfcRICH"
print(f"python wheel: tarv {version} in the venv: str, bytes and in place round trip")
PYTHON
"$work/venv/bin/python" "$example"
echo "python wheel: $(basename "$wheel") built, installed into a fresh venv and used"
