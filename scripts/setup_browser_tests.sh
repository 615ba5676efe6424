#!/usr/bin/env bash
# Installs what the browser tests need: Debian's chromium, and nodejs and npm
# only when `node` or `npm` is absent; then the pinned playwright-core from the
# committed lockfile (npm ci). Playwright never downloads a browser of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

extra=(chromium)
if ! command -v node >/dev/null 2>&1; then extra+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then extra+=(npm); fi
scripts/setup.sh "${extra[@]}"

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
