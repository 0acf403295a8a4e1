#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the built plug-ins into the user's plug-in folders and says what went where.
set -euo pipefail
build="${1:-build/release}"
artefacts="$build/quillmere_artefacts/Release"
[ -d "$artefacts" ] || artefacts="$build/quillmere_artefacts"

vst3_dir="$HOME/.vst3"; lv2_dir="$HOME/.lv2"; bin_dir="$HOME/.local/bin"; share_dir="$HOME/.local/share/quillmere"
mkdir -p "$vst3_dir" "$lv2_dir" "$bin_dir" "$share_dir"

rm -rf "$vst3_dir/quillmere.vst3" "$lv2_dir/quillmere.lv2"
cp -R "$artefacts/VST3/quillmere.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/quillmere.lv2" "$lv2_dir/"
install -m 755 "$artefacts/Standalone/quillmere" "$bin_dir/quillmere"
echo "installed VST3        $vst3_dir/quillmere.vst3"
echo "installed LV2         $lv2_dir/quillmere.lv2"
echo "installed standalone  $bin_dir/quillmere"

if [ -d "$build/factory-samples" ]; then
  mkdir -p "$share_dir/samples"
  cp "$build"/factory-samples/*.wav "$share_dir/samples/"
  echo "installed samples     $share_dir/samples"
fi
for tool in tools/render/quillmere-render; do
  if [ -x "$build/$tool" ]; then
    install -m 755 "$build/$tool" "$bin_dir/"
    echo "installed tool        $bin_dir/$(basename "$tool")"
  fi
done
