#!/usr/bin/env bash
# Builds Vellumax and starts it. Arguments are passed on to the editor.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${VELLUMAX_BUILD_DIR:-build}" # the build folder, relative to the repository

bash tools/build.sh
exe="$root/$build/bin/vellumax"
if [[ ! -x "$exe" ]]; then
    echo "run: $exe was not built" >&2
    exit 1
fi
exec "$exe" "$@"
