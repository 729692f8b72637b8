#!/usr/bin/env bash
# Builds MERVIK and starts it with DATADIR (default: the current directory)
# as its data directory. Installs the Debian packages it needs first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
data="${1:-$PWD}"
mervik_install_packages
mervik_build
mkdir -p "$data"
cd "$data"
exec "$MERVIK_ROOT/build/mervik"
