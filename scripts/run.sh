#!/usr/bin/env bash
# Builds MERVIK and starts it with DATADIR as its data directory (default:
# $XDG_DATA_HOME/mervik, see mervik --help). Installs the Debian packages it
# needs first and builds the program alone (no tests) into build-app/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
mervik_install_packages "${MERVIK_PROGRAM_PACKAGES[@]}"
mervik_build_program
exec "$MERVIK_PROGRAM" "$@"
