#!/usr/bin/env bash
# Builds Vellumax, then runs every test: the C++ tests (CTest), the page's unit tests and the
# end-to-end tests of the real window. Every step runs even when an earlier one fails; the exit
# status is non-zero when any failed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${VELLUMAX_BUILD_DIR:-build}" # the build folder, relative to the repository
jobs="${VELLUMAX_JOBS:-$(nproc)}"

bash tools/build.sh

passed=0
failed=0
failed_steps=()

step() {
    local name="$1"
    shift
    echo
    echo "==> $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failed_steps+=("$name")
    fi
}

step "C++ tests (ctest)" ctest --test-dir "$build" --output-on-failure -j"$jobs"

# A test file that never ends (an open handle) must not hold up the run: each Node step is bounded.
step "build checker tests" timeout --kill-after=10 300 node --test tools/test/

if compgen -G "page/test/*.test.mjs" >/dev/null || compgen -G "page/test/**/*.test.mjs" >/dev/null; then
    step "page unit tests" timeout --kill-after=10 900 node --test page/test/
else
    echo
    echo "==> page unit tests: page/test/ has no tests, skipped"
fi

if [[ -f tests/e2e/run.sh ]]; then
    step "end-to-end tests" timeout --kill-after=30 3000 bash tests/e2e/run.sh "$build/bin/vellumax"
else
    echo
    echo "==> end-to-end tests: tests/e2e/run.sh is missing, skipped"
fi

echo
if ((failed > 0)); then
    echo "failed steps: ${failed_steps[*]}"
fi
echo "steps: $passed passed, $failed failed"
((failed == 0))
