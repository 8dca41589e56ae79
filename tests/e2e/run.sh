#!/usr/bin/env bash
# Runs the end-to-end tests against one build of the application, under one Xvfb.
# Usage: tests/e2e/run.sh <path to vellumax> [test files...]
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 <path to vellumax> [test files...]" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export VELLUMAX_BIN="$(realpath "$1")"
shift
if [[ ! -x "$VELLUMAX_BIN" ]]; then
  echo "not an executable: $VELLUMAX_BIN" >&2
  exit 2
fi

tests=("$@")
if [[ ${#tests[@]} -eq 0 ]]; then
  tests=("$here"/*.test.mjs)
fi

# VELLUMAX_E2E_USE_DISPLAY=1 runs on the current $DISPLAY instead (to watch the tests).
if [[ -n "${DISPLAY:-}" && "${VELLUMAX_E2E_USE_DISPLAY:-}" == "1" ]]; then
  exec node --test --test-concurrency=1 "${tests[@]}"
fi

# One Xvfb for the whole run; -displayfd picks a free display.
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
node --test --test-concurrency=1 "${tests[@]}"
