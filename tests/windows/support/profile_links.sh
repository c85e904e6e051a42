#!/bin/sh
# An earlier version's profile with links in it, in FOLDER (drive M:'s), for
# the copy across volumes: Windows programs under Wine cannot make links, but
# they see the file system's own as reparse points. Made afresh each run; rm
# never follows a link.
#   profile_links.sh FOLDER
set -eu
fixture=$1/korvex-profile-links
rm -rf "$fixture"
mkdir -p "$fixture/korvexapp_webview2_data/Default" "$fixture/outside"
printf 'signed in' > "$fixture/korvexapp_webview2_data/Default/Cookies"
printf "not the profile's" > "$fixture/outside/secret"
ln -s ../../outside "$fixture/korvexapp_webview2_data/Default/Linked"
ln -s .. "$fixture/korvexapp_webview2_data/Up"
