#!/bin/sh
# guest.sh SOURCE BUILD VM SCENARIO...
# Runs inside the emulated machine (see init and real-pppd.sh) as its main
# program, then powers it off. SOURCE is the checkout, BUILD the build
# folder whose dialvane runs, VM the folder of the fetched pieces; each
# SCENARIO is the name of a file scenarios/NAME.sh (the list of them is
# scenarios/list; lib.sh says how to add one).
#
# The program's side: /dev/cua1 is one end of a socat pseudo-terminal pair;
# the daemon folders hold pppd, chat and the project's ppp-off. The ISP's
# side (isp.sh): the other end, served by a real pppd in its own network
# and mount namespace whose connect script is a chat script playing modem
# and login server, and dnsmasq on the ISP's link address answering one
# test name.
#
# Writes to /vmout: result (a line PASS/FAIL/INFO per check, DONE at the
# end), guest.log, syslog (pppd logs), dnsmasq.log, dialvane-NAME.log,
# screenshots/, and under guest-var-log/ what the guest wrote to /var/log.
set -u

source_dir=$1
build=$2
vm=$3
shift 3

here=$source_dir/tests/vm
out=/vmout
result=$out/result
log=$out/guest.log
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec >>"$log" 2>&1
busybox=$vm/busybox/root/bin/busybox

. "$here/lib.sh"

scenario=boot
boot=$(now)
info "the guest script started $boot s after the kernel ($(uname -r))"

poweroff() {
    sync
    echo o >/proc/sysrq-trigger
    sleep 30
}

# --- The machine -----------------------------------------------------------

mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/lock /dev/pts /dev/shm
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
[ -e /dev/ppp ] || mknod /dev/ppp c 108 0
ip link set lo up
hostname dialvane-guest
"$busybox" syslogd -n -O "$out/syslog" &
mkdir -p "$out/screenshots" /usr/include/X11/pixmaps
cp "$source_dir/data/phone3.xpm" /usr/include/X11/pixmaps/phone3.xpm

# The build's own resource lines, not those of an application-defaults
# file that an installed package left on the machine (the toolkit would
# read that instead).
rm -f /etc/X11/app-defaults/Dialvane

# The daemon folders: Debian 12's pppd and chat as installed on this
# machine, Debian 13's as fetched; both with the project's ppp-off.
mkdir -p /opt/dialup /opt/dialup-trixie
ln -s /usr/sbin/pppd /usr/sbin/chat /opt/dialup/
ln -s "$vm/ppp-trixie/root/usr/sbin/pppd" "$vm/ppp-trixie/root/usr/sbin/chat" /opt/dialup-trixie/
install -m 0755 "$source_dir/data/ppp-off" /opt/dialup/ppp-off
install -m 0755 "$source_dir/data/ppp-off" /opt/dialup-trixie/ppp-off

# The host's /tmp shows through: a display of its own, with no stale sockets
# or locks of the host's displays.
rm -f /tmp/.X*-lock
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
# -noreset: by default the server resets when its last client leaves, and
# drops a client that is connecting just then ("Can't open display"): an
# xdotool that ends while the program starts would do.
exec 3>/run/xvfb-display
Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
xvfb_answers() { xdo getdisplaygeometry >/dev/null 2>&1; }
if wait_for 60 "Xvfb starts" test -s /run/xvfb-display; then
    DISPLAY=:$(cat /run/xvfb-display)
    export DISPLAY
    # Ready is when a client is served, not only when the number is out.
    wait_for 30 "Xvfb serves a client" xvfb_answers
fi
if ! process_alive "$xvfb_pid" || ! xvfb_answers; then
    failed "Xvfb is not running; its log:"
    tail -n 8 "$out/xvfb.log" | sed 's/^/    | /' >>"$result"
    echo DONE >>"$result"
    poweroff
fi
info "Xvfb ready $(now) s after the kernel started"

# --- The scenarios -----------------------------------------------------------

run() {
    scenario=$1
    note "--- $scenario"
    scenario_from=$(now)
    syslog_mark=$(wc -l <"$out/syslog")
    if [ -r "$here/scenarios/$scenario.sh" ]; then
        dialup=/opt/dialup
        user=$default_user
        password=$default_password
        shoot_main=
        . "$here/scenarios/$scenario.sh"
    else
        failed "no such scenario (tests/vm/scenarios/list names them)"
    fi
    app_kill
    isp_stop
    decoys_stop
    # What a failed scenario left must not meet the next one.
    left=$(dialer_processes)
    if [ -n "$left" ]; then
        note "ending what was left: $(echo $left)"
        kill $left 2>/dev/null
        sleep 2
        kill -9 $left 2>/dev/null
    fi
    rm -f /run/ppp0.pid
    grep -q "^PASS $scenario:" "$result" || failed "no check passed"
    info "took $(elapsed "$scenario_from") s"
}

for s in "$@"; do
    run "$s"
done
scenario=end
echo "DONE after $(elapsed "$boot") s in the guest script, $(now) s after the kernel started" >>"$result"
# Only what the guest itself wrote under /var/log: init shows the overlay's
# upper layer, where the guest's writes go, at /.guest-upper.
if [ -d /.guest-upper/var/log ]; then
    (cd /.guest-upper/var/log && find . -type f) | while read -r f; do
        mkdir -p "$out/guest-var-log/$(dirname "$f")"
        cp "/.guest-upper/var/log/$f" "$out/guest-var-log/$f"
    done
fi
poweroff
