#!/usr/bin/env bash
# Installs what building and testing Vellumax needs: the Debian packages listed in
# tools/apt-packages.txt and the page's npm packages (exactly as page/package-lock.json names them).
# Safe to run again: each half is skipped when it is already done.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# --- Debian packages ----------------------------------------------------------------------------
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' tools/apt-packages.txt | grep -v '^$' | sort -u)

# A package counts as present when it is installed or an installed package provides it
# (e.g. a nodejs build that bundles npm).
present="$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}, ${Provides}\n' 2>/dev/null |
    awk '$1 == "ii" { $1 = ""; print }' | tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/[[:space:]]//g' |
    grep -v '^$' | sort -u)"
missing=()
for pkg in "${wanted[@]}"; do
    if ! grep -qxF "$pkg" <<<"$present"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "install-deps: installing ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        sudo=(sudo)
    else
        sudo=()
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "install-deps: all ${#wanted[@]} Debian packages are installed"
fi

# --- Node.js and the page's npm packages ---------------------------------------------------------
# Vite 7 needs Node.js 20.19 or newer. No package of the page needs its install script (esbuild
# comes as a ready binary in a platform package), so none is run.
node_version="$(node -p 'process.versions.node')"
if ! node -e '
    const [a, b] = process.versions.node.split(".").map(Number);
    process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1);'; then
    echo "install-deps: Node.js $node_version is too old for the page build (needs 20.19 or newer)" >&2
    exit 1
fi

stamp="page/node_modules/.vellumax-lock.sha256"
lock_sum="$(sha256sum page/package-lock.json | cut -d' ' -f1)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$lock_sum" && -f page/node_modules/.package-lock.json ]]; then
    echo "install-deps: page/node_modules matches package-lock.json"
else
    echo "install-deps: npm ci in page/"
    (cd page && npm ci --no-audit --no-fund --ignore-scripts)
    echo "$lock_sum" >"$stamp"
fi
