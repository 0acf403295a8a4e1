#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark binary of the build.
set -euo pipefail
build="${1:-build/release}"
found=0
while IFS= read -r exe; do
  found=1
  echo "== $(basename "$exe")"
  "$exe"
done < <(find "$build/bench" -type f -executable -name '*bench*' | sort)
[ "$found" = 1 ] || echo "no benchmarks built"
