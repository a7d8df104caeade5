#!/usr/bin/env bash
# Renders every example patch: the source sound is generated, the patches copied beside
# it, and norva writes the results next to them.
set -euo pipefail
build=$1
out=$2
mkdir -p "$out"
"$build/examples/make_demo_sound" "$out/demo-source.wav"
"$build/examples/make_demo_skin" "$out/skin"
cp examples/*.json "$out/"
for patch in "$out"/*.json; do
  echo "rendering $(basename "$patch")"
  "$build/norva" render "$patch"
done
echo
echo "Demo output in $out:"
ls -1 "$out" | grep -v '\.json$' | sed "s|^|  $out/|"
