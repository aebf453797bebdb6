#!/usr/bin/env bash
# A few kill points per level of the crash-safety script: SIGKILL during protect and unprotect
# at every level, and every file must come back with its content.
set -euo pipefail
exec bash "$(dirname "$0")/../../scripts/crashtest.sh" --program "${1:?give the path of the quillvault program}" --kills 4
