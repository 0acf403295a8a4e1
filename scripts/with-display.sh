#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on the current display, or on a private virtual one (Xvfb, 1920 x 1200)
# when no display is set, so that tests needing a real window run on a machine without a screen.
# Listing a test binary's tests needs no display. The virtual display's number starts from a
# random one, so that runs started side by side (other builds, other checkouts) do not meet.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done
if ! command -v xvfb-run > /dev/null; then
  echo "with-display: no DISPLAY and no xvfb-run (scripts/install-deps.sh installs xvfb)" >&2
  exit 1
fi
exec xvfb-run -a -n $((100 + RANDOM % 5000)) -s "-screen 0 1920x1200x24 -nolisten tcp" "$@"
