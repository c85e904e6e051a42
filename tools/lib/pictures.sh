# Sourced after common.sh by the tools that take pictures of the program's
# windows: a display framed by a window manager, and a wait for what the
# picture is meant to show.

wm_pid=""
# A window manager frames the windows as a desktop does; without one Wine would
# draw its own caption buttons, which no user ever sees. Call after
# start_display, on a display of our own.
start_window_manager() {
  setsid openbox --sm-disable </dev/null >/dev/null 2>&1 &
  wm_pid=$!
  local _
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY" >&2
  return 1
}

stop_window_manager() {
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  wm_pid=""
}

# The path Wine gives a Windows program for a Linux path (drive Z: is /).
windows_path() { echo "Z:${1//\//\\}"; }

# Waits up to SECONDS for a line of FILE that starts with PREFIX; 0 when it came.
wait_for_line() {
  local file=$1 prefix=$2 seconds=$3 _
  for _ in $(seq $((seconds * 10))); do
    grep -q "^$prefix" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The X windows titled TITLE, one a line: the id and the size (WIDTHxHEIGHT).
x_windows_titled() {
  xwininfo -root -tree | awk -v title="\"$1\":" '$2 == title {
    for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, size, "+"); print $1, size[1]; break } }'
}

# The first X window titled TITLE, of the size WIDTHxHEIGHT if one is given.
x_window_titled() {
  x_windows_titled "$1" | awk -v size="${2:-}" 'size == "" || $2 == size { print $1; exit }'
}

# Saves a picture of the X window ID, frame and all, to FILE once two pictures
# in a row are the same (Wine flushes a paint to the display a little later),
# at most 5 s after the first; 1 if it never settled (the last picture is kept).
save_settled_picture() {
  local id=$1 file=$2 previous _
  previous=$(mktemp --suffix=.png)
  import -frame -window "$id" "$previous"
  for _ in $(seq 25); do
    sleep 0.2
    import -frame -window "$id" "$file"
    if [ "$(compare -metric AE "$previous" "$file" null: 2>&1)" = 0 ]; then
      rm -f "$previous"
      return 0
    fi
    cp "$file" "$previous"
  done
  rm -f "$previous"
  return 1
}
