#!/usr/bin/env bash
# Inside the program's session (bench/with-program.sh): program_race of
# bench/common.sh with the arguments.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
program_race "$@"
