#!/usr/bin/env bash
# Installs what is missing, builds, and runs vorl with the given arguments in this folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target vorl >/dev/null
exec "$here/build/vorl" "$@"
