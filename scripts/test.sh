#!/usr/bin/env bash
# Builds MERVIK and runs the whole test suite. Installs the Debian packages
# it needs first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
mervik_install_packages
mervik_build
cd "$MERVIK_ROOT/build"
# A hanging test fails after 5 minutes instead of holding up the run.
ctest --output-on-failure -j"$(nproc)" --timeout 300
