#!/bin/sh
# screenshots.sh [FOLDER]
# Builds Dialvane, starts it under a private Xvfb inside the sandbox (the
# machine's files stay untouched) and writes a screenshot of its main window
# to FOLDER (default: screenshots), printing the path.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
out=${1:-screenshots}
mkdir -p "$out"

tmp=$(mktemp -d /tmp/dialvane-shots.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# Xvfb writes its display number on the given descriptor once it is ready.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
while [ ! -s "$tmp/display" ]; do sleep 0.05; done
DISPLAY=:$(cat "$tmp/display")
export DISPLAY

# The throw-away /usr gets the icon where the program looks for it.
DIALVANE_SANDBOX_MORE=usr ./scripts/sandbox.sh sh -c '
    mkdir -p /usr/include/X11/pixmaps
    cp "$1" /usr/include/X11/pixmaps/phone3.xpm
    rm -f /etc/ppp/chat /etc/ppp/options /etc/resolv.conf
    exec "$0"' "$PWD/build/dialvane" "$PWD/data/phone3.xpm" >/dev/null 2>&1 &
app_pid=$!

win=
for _ in $(seq 1 200); do
    win=$(xdotool search --onlyvisible --classname '^dialvane$' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    sleep 0.05
done
[ -n "$win" ] || { echo "screenshots: the main window did not appear" >&2; exit 1; }
sleep 0.3
import -window "$win" "$out/main-window.png"
echo "$out/main-window.png"
