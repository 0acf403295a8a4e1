#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# After the install: renders the factory patches when the renderer is built.
set -euo pipefail
build="${1:-build/release}"
render="$build/tools/render/quillmere-render"
if [ -x "$render" ]; then
  mkdir -p out
  for patch in krakow porto; do
    "$render" --patch "$patch" -o "out/$patch.wav"
  done
fi
