#!/usr/bin/env bash
# Sets up the machine, builds the Linux library and runs the example host:
# a text enciphered and deciphered with a key of the host's own, and with
# "#DEFAULT" from a key file it provisions in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tarv_example_host
./build/linux/examples/tarv_example_host
