#!/bin/sh
# Links drive M: of the tests' Wine prefix to FOLDER, on another file system
# than the prefix's drive C:, for the profile that moves between volumes.
#   other_volume_drive.sh DEFAULT_PREFIX FOLDER   (KORVEX_WINE_PREFIX wins, as in tools/wine-run)
set -eu
prefix=${KORVEX_WINE_PREFIX:-$1}
mkdir -p "$2" "$prefix/dosdevices"
ln -sfn "$2" "$prefix/dosdevices/m:"
