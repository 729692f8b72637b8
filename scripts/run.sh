#!/usr/bin/env bash
# Builds MERVIK and starts it with DATADIR as its data directory (default:
# $XDG_DATA_HOME/mervik, see mervik --help). Installs the Debian packages it
# needs first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
mervik_install_packages
mervik_build
exec "$MERVIK_ROOT/build/mervik" "$@"
