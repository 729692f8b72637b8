#!/usr/bin/env bash
# Builds MERVIK and starts it with DATADIR (default: the current directory)
# as its data directory. Installs the Debian packages it needs first and
# builds the program alone (no tests) into build-app/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
data="${1:-$PWD}"
mervik_install_packages "${MERVIK_PROGRAM_PACKAGES[@]}"
mervik_build_program
mkdir -p "$data"
cd "$data"
exec "$MERVIK_PROGRAM"
