# Sourced by the tools: repository root, the start-address host, and one Xvfb.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export KORVEX_WEB_HOST=${KORVEX_WEB_HOST:-korvex.example}
wine_prefix=$repo/build/win64/wine-prefix
# The WebView2 SDK package: the caller's, or the one tools/setup downloads.
webview2_sdk_default=$repo/build/_deps/webview2-sdk-1.0.3296.44
export KORVEX_WEBVIEW2_SDK_DIR=${KORVEX_WEBVIEW2_SDK_DIR:-$webview2_sdk_default}

xvfb_pid=""
# Starts an Xvfb when no display is set and exports DISPLAY for it. The server
# gets a session of its own: Ctrl-C in the terminal goes to the whole foreground
# process group, and the display must outlive the script's handling of it.
start_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 number <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$number"
}

# Ends the wineservers of the prefixes the caller used (and their programs),
# display or not: a persistent server would otherwise outlive the tool.
stop_wine() {
  local prefix
  for prefix in "$wine_prefix" "$@"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}

stop_display() {
  if [ -n "$xvfb_pid" ]; then
    # Wine's processes first, so none of them complains about a lost display.
    stop_wine
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}

build_win64() {
  cmake --preset win64 >/dev/null
  cmake --build --preset win64
}
