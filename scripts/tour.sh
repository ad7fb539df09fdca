#!/bin/sh
# tour.sh [FOLDER]
# Runs Dialvane's whole job without a modem and without touching this
# machine: the real dialvane inside the sandbox (throw-away /etc, /run, /dev
# and /usr) at its first start, as a user with a USB modem sees it: no dial
# script and no options file of Dialvane's yet, a modem at /dev/ttyUSB0,
# and in /usr/sbin, the pppd Directory the first start shows, the project's
# simulated ISP (a stand-in pppd) beside the real chat and the project's
# ppp-off.
#
# With a display (DISPLAY set) the program opens there for you to use: type
# the phone number 5551234, the login name demo and the password
# "open sesame", press Connect, watch the clock, press Disconnect. Without
# one it plays the road through under its own Xvfb with real input events
# (XTest), typing those, and writes a screenshot of each step to FOLDER
# (default: screenshots), printing the paths.
set -eu
cd "$(dirname "$0")/.."
top=$PWD
# DIALVANE_BUILD names a build folder to use as it is (the tests do).
build=${DIALVANE_BUILD:-}
if [ -z "$build" ]; then
    ./scripts/build.sh >/dev/null
    build=$top/build
fi
isp=$build/tests/isp
[ -x "$isp/pppd" ] || { echo "tour: the simulated ISP was not built" >&2; exit 1; }

# The simulated ISP's account (its own file, which no real pppd reads).
seed=$(mktemp -d /tmp/dialvane-seed.XXXXXX)
trap 'rm -rf "$seed"' EXIT INT TERM
printf 'number=5551234\nlogin=demo\npassword=open sesame\nanswer_delay_ms=1500\n' > "$seed/isp-account"

# Inside the sandbox: the icon, the account, the stand-ins in /usr/sbin,
# the modem, then the program.
inside='
    seed=$1; icon=$2; isp=$3; stop=$4; shift 4
    mkdir -p /usr/include/X11/pixmaps /etc/ppp
    cp "$icon" /usr/include/X11/pixmaps/phone3.xpm
    install -m 0644 "$seed/isp-account" /etc/ppp/isp-account
    # A machine where Dialvane has not run: none of its files.
    rm -rf /etc/ppp/chat /var/lib/dialvane
    install -m 0755 "$isp/pppd" /usr/sbin/pppd
    install -m 0755 "$stop" /usr/sbin/ppp-off
    # The modem: a terminal, as the simulated ISP plays the modem (each
    # open of the multiplexer makes a new one). The machine'"'"'s own serial
    # ports are hidden, so that the modem is the first serial device, as on
    # a laptop.
    rm -f /dev/ttyS[0-9]*
    ln -sf /dev/ptmx /dev/ttyUSB0
    exec "$@"'

if [ -n "${DISPLAY:-}" ]; then
    echo "tour: Dialvane opens on $DISPLAY; nothing on this machine is changed."
    echo "tour: type 5551234, demo and \"open sesame\", press Connect; the simulated ISP"
    echo "tour: answers; Disconnect ends it."
    status=0
    DIALVANE_SANDBOX_MORE=usr ./scripts/sandbox.sh sh -c "$inside" sh \
        "$seed" "$top/data/phone3.xpm" "$isp" "$top/data/ppp-off" "$build/dialvane" || status=$?
    exit $status
fi

out=${1:-screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$seed"
}
trap cleanup EXIT INT TERM

# Waits run on the clock, however long each look takes on a busy machine.
# now_cs: the time since boot in hundredths of a second (starts no process).
now_cs() {
    read -r up _ </proc/uptime
    echo $((${up%.*} * 100 + 1${up#*.} - 100))
}
# within SECONDS COMMAND...: runs COMMAND until it succeeds (0) or SECONDS
# have passed (1), looking again every 0.05 s.
within() {
    deadline=$(($(now_cs) + $1 * 100))
    shift
    while ! "$@"; do
        [ "$(now_cs)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

exec 3>"$seed/display"
# -noreset: a server that resets when its last client (an xdotool) leaves
# drops the program if it is connecting just then.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
within 30 test -s "$seed/display" || { echo "tour: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$seed/display")
export DISPLAY

DIALVANE_SANDBOX_MORE=usr ./scripts/sandbox.sh sh -c "$inside" sh \
    "$seed" "$top/data/phone3.xpm" "$isp" "$top/data/ppp-off" "$build/dialvane" >"$seed/out" 2>&1 &
app_pid=$!

# window_found NAME-PATTERN [NOT]: the newest viewable window whose
# WM_CLASS matches, other than window NOT, in $w; fails when there is none.
window_found() {
    w=$(xdotool search --onlyvisible --classname "$1" 2>/dev/null | grep -vx "${2:-0}" |
        tail -n 1) || true
    [ -n "$w" ]
}
# wait_for NAME-PATTERN [NOT]: prints that window once it is there, waiting
# up to 30 s for it.
wait_for() {
    if within 30 window_found "$@"; then
        echo "$w"
        return 0
    fi
    echo "tour: no window $1 appeared within 30 s" >&2
    cat "$seed/out" >&2
    return 1
}

shot() {
    sleep 0.3
    import -window "$1" "$out/$2.png"
    echo "$out/$2.png"
}

main=$(wait_for '^dialvane$')
# The account, typed as a user would: the phone number field has the focus.
xdotool windowfocus --sync "$main"
xdotool type 5551234
xdotool key Tab
xdotool type demo
xdotool key Tab
xdotool type 'open sesame'
shot "$main" main-window

# Alt+P: the configuration dialog; Return confirms it as it stands.
xdotool windowfocus --sync "$main"
xdotool key alt+p
dialog=$(wait_for '^config_dialog_popup$')
shot "$dialog" configuration-dialog
xdotool windowfocus --sync "$dialog"
xdotool key Return
# On a busy machine the dialog may take its Return late: the next key goes
# to the main window only once the dialog has gone.
dialog_gone() { ! window_found '^config_dialog_popup$'; }
within 30 dialog_gone || { echo "tour: the configuration dialog stayed open" >&2; exit 1; }

# Connect; the modem answers after 1.5 s.
xdotool windowfocus --sync "$main"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH / 2)) $((HEIGHT - 20)) click 1
working=$(wait_for '^working_popup$')
shot "$working" progress-dialog

connected=$(wait_for '^Dialvane$' "$main")
sleep 1.5
shot "$connected" connected-window

# Disconnect: ppp-off takes the link down and the program ends.
xdotool mousemove --window "$connected" 157 60 click 1
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
if ! within 10 app_ended; then
    echo "tour: the program did not end after Disconnect" >&2
    exit 1
fi
wait "$app_pid" || { echo "tour: the program ended with a failure" >&2; cat "$seed/out" >&2; exit 1; }
app_pid=
echo "tour: done; nothing on this machine was changed."
