#!/bin/sh
# Stands in for the login shell: `-lc "command -v NAME"` prints VELLUMAX_FAKE_SHELL_OUT.
[ "$1" = "-lc" ] || exit 9
printf '%b' "$VELLUMAX_FAKE_SHELL_OUT"
