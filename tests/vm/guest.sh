#!/bin/sh
# guest.sh SOURCE BUILD VM SCENARIOS
# Runs inside the emulated machine (see init and real-pppd.sh) as its main
# program, then powers it off. SOURCE is the checkout, BUILD the build
# folder whose dialvane runs, VM the folder of the fetched pieces, SCENARIOS
# a space-separated list of: road carrier cancel password road-trixie.
#
# The program's side: /dev/cua1 is one end of a socat pseudo-terminal pair;
# the daemon folder holds pppd, chat and the project's ppp-off. The ISP's
# side: the other end, served by a real pppd in its own network and mount
# namespace (its own empty /etc/ppp and /run) whose connect script is a chat
# script playing modem and login server, and dnsmasq on the ISP's link
# address (started by the ISP's ip-up) answering one test name.
#
# Writes to /vmout: result (a line PASS/FAIL/INFO per check, DONE at the
# end), guest.log, syslog (pppd logs), dnsmasq.log, screenshots/.
set -u

source_dir=$1
build=$2
vm=$3
shift 3
scenarios="$*"

out=/vmout
result=$out/result
log=$out/guest.log
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec >>"$log" 2>&1
busybox=$vm/busybox/root/bin/busybox

# The account the ISP accepts and the values Dialvane is given.
phone=5551234
user=dialer
password="it's open"
isp_address=10.64.0.1
client_address=10.64.0.2
domain=dialvane.example
test_name=isp-test.dialvane.example
test_answer=192.0.2.80

now() { date +%s.%N; }
# elapsed FROM [TO]: seconds between two stamps, one decimal.
elapsed() { echo "$1 ${2:-$(now)}" | awk '{ printf "%.1f", $2 - $1 }'; }
note() { echo "[$(elapsed "$boot")] $*"; }
pass() { echo "PASS $scenario: $*" >>"$result"; note "PASS $*"; }
failed() { echo "FAIL $scenario: $*" >>"$result"; note "FAIL $*"; }
info() { echo "INFO $scenario: $*" >>"$result"; note "INFO $*"; }
check() {
    what=$1
    shift
    if "$@"; then pass "$what"; else failed "$what"; return 1; fi
}

boot=$(now)
uptime_at_start=$(cut -d' ' -f1 /proc/uptime)
scenario=boot
echo "INFO boot: the guest script started ${uptime_at_start} s after the kernel" >>"$result"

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
exec 3>/run/xvfb-display
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
exec 3>&-
for _ in $(seq 1 600); do [ -s /run/xvfb-display ] && break; sleep 0.1; done
if [ ! -s /run/xvfb-display ]; then
    failed "Xvfb did not start"
    echo DONE >>"$result"
    poweroff
fi
DISPLAY=:$(cat /run/xvfb-display)
export DISPLAY
note "machine ready"
echo "INFO boot: Xvfb ready $(cut -d' ' -f1 /proc/uptime) s after the kernel started" >>"$result"

# X clients never hang the script.
xdo() { timeout 15 xdotool "$@"; }

# --- The ISP -----------------------------------------------------------------

socat_pid=
isp_pid=

# isp_start [ANSWER]: the line and the ISP. With ANSWER "silent" the modem
# never answers; otherwise it accepts only the account above. Its chat
# script, isp.chat, answers only "ATDT" with the exact number, then asks in
# the order the program's dial script answers, with no prompt left to wait
# out. Each value is matched between the line ends around it: the login name
# after the carriage returns that follow CONNECT, the password after the
# login name (both prompts go out together, so the two answers come as one).
isp_start() {
    rm -f /dev/cua1 /dev/isp-line
    socat -d pty,raw,echo=0,link=/dev/cua1 pty,raw,echo=0,link=/dev/isp-line \
        >>"$out/socat.log" 2>&1 &
    socat_pid=$!
    for _ in $(seq 1 100); do
        [ -e /dev/cua1 ] && [ -e /dev/isp-line ] && break
        sleep 0.1
    done
    [ "${1:-}" = silent ] && return 0
    unshare --net --mount --propagation private /bin/sh -c '
        source_dir=$1 out=$2 isp=$3 client=$4 name=$5 answer=$6
        mount -t tmpfs tmpfs /etc/ppp
        mount -t tmpfs tmpfs /run
        ip link set lo up
        sed -e "s/@PHONE@/$7/" -e "s/@USER@/$8/" -e "s/@PASSWORD@/$9/" \
            "$source_dir/tests/vm/isp.chat" >/etc/ppp/isp.chat
        # The DNS server starts on the link address once the link is up.
        cat >/etc/ppp/ip-up <<IPUP
#!/bin/sh
exec dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --user=root \\
    --pid-file=/run/dnsmasq.pid --bind-interfaces --listen-address="\$4" \\
    --address="/$name/$answer" --log-queries --log-facility="$out/dnsmasq.log"
IPUP
        chmod 0755 /etc/ppp/ip-up
        exec pppd /dev/isp-line 38400 nodetach noauth local nocrtscts \
            "$isp:$client" connect "chat -v -f /etc/ppp/isp.chat" \
            lcp-echo-interval 0 linkname isp
    ' isp "$source_dir" "$out" "$isp_address" "$client_address" "$test_name" \
        "$test_answer" "$phone" "$user" "$password" >>"$out/isp.log" 2>&1 &
    isp_pid=$!
}

isp_stop() {
    [ -n "$isp_pid" ] && kill "$isp_pid" 2>/dev/null
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
    [ -n "$isp_pid" ] && wait "$isp_pid" 2>/dev/null
    [ -n "$socat_pid" ] && wait "$socat_pid" 2>/dev/null
    isp_pid=
    socat_pid=
    # The ISP's dnsmasq lives in the ISP's namespaces; it goes with them.
    pkill -x dnsmasq 2>/dev/null
    sleep 0.5
}

# --- The program -------------------------------------------------------------

app_pid=
app_status=

# seed DIR [PASSWORD]: the system files of a last connection attempt, in the
# layouts the program writes, so that Connect is all that is needed.
seed() {
    mkdir -p /etc/ppp
    rm -f /etc/ppp/chat /etc/ppp/options /etc/resolv.conf
    q=$(printf '%s' "${2:-$password}" | sed "s/'/'\\\\''/g")
    printf "#! /bin/sh\nPHONE='%s'\nUSER='%s'\nPASSWORD='%s'\n'%s'/chat \\\\\n" \
        "$phone" "$user" "$q" "$1" >/etc/ppp/chat
    chmod 0700 /etc/ppp/chat
    printf 'domain %s\nsearch %s\nnameserver %s\n' "$domain" "$domain" "$isp_address" \
        >/etc/resolv.conf
    printf '/dev/cua1 38400 crtscts modem\nnoipdefault\ndefaultroute\nkdebug 2\nconnect /etc/ppp/chat\n' \
        >/etc/ppp/options
}

app_start() {
    "$build/dialvane" >>"$out/dialvane-$scenario.log" 2>&1 &
    app_pid=$!
    app_status=
}

# app_wait SECONDS: waits for the program to end; sets app_status.
app_wait() {
    n=$(($1 * 20))
    while [ "$n" -gt 0 ] && kill -0 "$app_pid" 2>/dev/null; do
        sleep 0.05
        n=$((n - 1))
    done
    if kill -0 "$app_pid" 2>/dev/null; then
        return 1
    fi
    wait "$app_pid"
    app_status=$?
    app_pid=
    return 0
}

app_kill() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
        app_pid=
    fi
}

# window CLASS-PATTERN [SECONDS] [NOT]: the newest viewable window whose
# class name matches, other than window NOT.
window() {
    n=$((${2:-20} * 10))
    while [ "$n" -gt 0 ]; do
        w=$(xdo search --onlyvisible --classname "$1" 2>/dev/null | grep -vx "${3:-0}" |
            tail -n 1)
        if [ -n "$w" ]; then
            echo "$w"
            return 0
        fi
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

# shot NAME [WINDOW]: a screenshot of WINDOW (default: the whole screen).
shot() {
    timeout 30 import -window "${2:-root}" "$out/screenshots/$1.png" 2>>"$log" ||
        note "no screenshot $1"
}

# wait_file PATH SECONDS [gone]: polls every 50 ms; prints the stamp.
wait_file() {
    n=$(($2 * 20))
    while [ "$n" -gt 0 ]; do
        if [ "${3:-}" = gone ]; then [ ! -e "$1" ] && break; else [ -e "$1" ] && break; fi
        sleep 0.05
        n=$((n - 1))
    done
    [ "$n" -gt 0 ] || return 1
    now
}

dialer_processes() {
    ps -e -o pid=,comm= | awk '$2 == "pppd" || $2 == "chat" { print $1 }' |
        while read -r p; do
            # The ISP's own pppd and chat are not the program's.
            [ "$(readlink "/proc/$p/ns/net")" = "$(readlink /proc/self/ns/net)" ] && echo "$p"
        done
}

no_dialer_left() {
    left=$(dialer_processes)
    [ -z "$left" ] && return 0
    ps -f -p "$(echo $left | tr ' ' ,)"
    return 1
}

# app_ends_ok SECONDS: the program ends within SECONDS with status 0.
app_ends_ok() {
    app_wait "$1" || { note "the program is still running"; return 1; }
    [ "$app_status" = 0 ] || { note "the program ended with status $app_status"; return 1; }
}

connect_main() {
    main=$(window '^dialvane$' 60) || { failed "the main window did not appear"; return 1; }
    xdo windowfocus --sync "$main"
    [ -n "${shoot_main:-}" ] && shot "$scenario-1-main" "$main"
    connect_at=$(now)
    # Return in the phone field connects.
    xdo key Return
}

# --- Scenarios -----------------------------------------------------------------

# The whole road: Connect, the marker, the connected window and its clock,
# the negotiated link and the default route, the test name through the
# resolver file the program wrote, Disconnect through ppp-off.
scenario_road() {
    dir=$1
    isp_start
    seed "$dir"
    app_start
    shoot_main=1
    connect_main || return 1
    shoot_main=
    working=$(window '^working_popup$' 20) && shot "$scenario-2-progress" "$working"
    marker_at=$(wait_file /var/run/ppp0.pid 70) || { failed "no /var/run/ppp0.pid within 70 s"; return 1; }
    connected=$(window '^Dialvane$' 10 "$main") || { failed "no connected window"; return 1; }
    window_at=$(now)
    info "Connect to marker $(elapsed "$connect_at" "$marker_at") s, to connected window $(elapsed "$connect_at" "$window_at") s"
    pass "the real pppd wrote /var/run/ppp0.pid and the connected window appeared"
    # The address comes about a second and a half after the marker.
    n=0
    while [ $n -lt 300 ] && ! ip -4 addr show ppp0 2>/dev/null | grep -q "inet $client_address peer $isp_address"; do
        sleep 0.1
        n=$((n + 1))
    done
    ip -4 addr show ppp0
    ip route
    check "ppp0 has $client_address, peer $isp_address" \
        sh -c "ip -4 addr show ppp0 | grep -q 'inet $client_address peer $isp_address'"
    check "the default route goes through ppp0" sh -c "ip route | grep -q '^default .*dev ppp0'"
    cat /etc/resolv.conf
    # The ISP's dnsmasq starts once the ISP's side of the link is up: on a
    # busy emulated machine the first lookup may come before that.
    asked_at=$(now)
    got=
    for _ in 1 2 3 4 5 6; do
        got=$(getent hosts "$test_name" | awk '{ print $1 }')
        [ -n "$got" ] && break
        sleep 1
    done
    info "the test name resolved $(elapsed "$asked_at") s after the first lookup"
    check "$test_name resolves to $test_answer through the program's resolv.conf" [ "$got" = "$test_answer" ]
    check "the ISP's dnsmasq answered the query over the link" grep -q "query.*$test_name from $client_address" "$out/dnsmasq.log"
    timeout 30 import -window "$connected" /run/tick-1.png
    sleep 2
    timeout 30 import -window "$connected" /run/tick-2.png
    check "the connected window's clock ticks" sh -c '! cmp -s /run/tick-1.png /run/tick-2.png'
    shot "$scenario-3-connected" "$connected"
    pppd_pid=$(cat /var/run/ppp0.pid)
    # Disconnect.
    xdo mousemove --window "$connected" 157 60 click 1
    check "the program ends at once after Disconnect, with status 0" app_ends_ok 5
    gone_at=$(wait_file /var/run/ppp0.pid 15 gone)
    check "ppp-off took the link down: the marker is gone" [ -n "$gone_at" ]
    sleep 1
    check "no pppd is left" no_dialer_left
    check "ppp0 is gone" sh -c '! ip link show ppp0 >/dev/null 2>&1'
    isp_stop
}

# Up to the connected window with the link's address set; sets main,
# connected, connect_at, marker_at.
link_up() {
    isp_start
    seed "$1" "${2:-$password}"
    app_start
    connect_main || return 1
    marker_at=$(wait_file /var/run/ppp0.pid 70) || { failed "no /var/run/ppp0.pid within 70 s"; return 1; }
    connected=$(window '^Dialvane$' 10 "$main") || { failed "no connected window"; return 1; }
}

link_addressed() {
    n=0
    while [ $n -lt 300 ]; do
        ip -4 addr show ppp0 2>/dev/null | grep -q "inet $client_address peer $isp_address" && return 0
        sleep 0.1
        n=$((n + 1))
    done
    return 1
}

# Carrier lost: the line (socat) ends under a running link; the program ends
# by itself once pppd has removed the marker.
scenario_carrier() {
    link_up /opt/dialup || return 1
    check "the link is up" link_addressed || return 1
    kill "$socat_pid"
    gone_at=$(wait_file /var/run/ppp0.pid 20 gone) || { failed "the marker stayed after the carrier was lost"; return 1; }
    if app_wait 10; then
        ended_at=$(now)
        info "carrier lost: marker removed $(elapsed "$gone_at" "$ended_at") s before the program ended"
        check "the program ended by itself with status 0" [ "$app_status" = 0 ]
        # About a second: the tick's, plus polling on an emulated CPU.
        check "within about a second of the marker's removal" \
            awk "BEGIN { exit !($ended_at - $gone_at <= 3) }"
    else
        failed "the program did not end within 10 s of the marker's removal"
    fi
    sleep 1
    check "no pppd is left" no_dialer_left
}

# Cancel while dialling: the modem never answers; Cancel stops pppd and chat
# and gives the main window back.
scenario_cancel() {
    isp_start silent
    seed /opt/dialup
    app_start
    connect_main || return 1
    working=$(window '^working_popup$' 20) || { failed "no progress dialog"; return 1; }
    # pppd and chat are dialling.
    n=0
    while [ $n -lt 100 ] && ! ps -e -o comm= | grep -qx chat; do sleep 0.1; n=$((n + 1)); done
    check "chat is dialling" sh -c 'ps -e -o comm= | grep -qx chat'
    shot "$scenario-1-dialling" "$working"
    eval "$(xdo getwindowgeometry --shell "$working")"
    xdo mousemove --window "$working" $((WIDTH / 2)) $((HEIGHT - 26)) click 1
    n=0
    while [ $n -lt 50 ] && xdo search --onlyvisible --classname '^working_popup$' >/dev/null 2>&1; do
        sleep 0.1
        n=$((n + 1))
    done
    check "Cancel ended the wait" [ $n -lt 50 ]
    sleep 2
    check "no pppd or chat of this Connect is left" no_dialer_left
    check "no link marker followed" [ ! -e /var/run/ppp0.pid ]
    xdo windowfocus --sync "$main"
    xdo key alt+p
    dialog=$(window '^config_dialog_popup$' 10 "$main")
    check "the main window is usable again (its menu opens the configuration dialog)" [ -n "$dialog" ]
    shot "$scenario-2-usable" "$main"
}

# A wrong password (one that ends in the right one, which the ISP must
# refuse too): what the user sees with the real pppd.
scenario_password() {
    mark=$(wc -l <"$out/syslog")
    link_up /opt/dialup "so $password" || return 1
    window_at=$(now)
    info "wrong password: Connect to marker $(elapsed "$connect_at" "$marker_at") s; the connected window appears"
    shot "$scenario-1-connected" "$connected"
    if ip -4 addr show ppp0 2>/dev/null | grep -q inet; then
        failed "ppp0 got an address with a wrong password"
    fi
    gone_at=$(wait_file /var/run/ppp0.pid 90 gone) || { failed "the marker stayed 90 s"; return 1; }
    if app_wait 5; then
        info "wrong password: the connected window ticked $(elapsed "$window_at" "$gone_at") s until pppd gave up; the program then ended with status $app_status"
        check "the program ended by itself with status 0" [ "$app_status" = 0 ]
    else
        failed "the program did not end after the marker's removal"
    fi
    tail -n +"$((mark + 1))" "$out/syslog" >/run/password-syslog
    check "ppp0 never got an address" sh -c '! grep -q "local  IP address" /run/password-syslog'
    grep 'pppd\[' /run/password-syslog
}

run() {
    scenario=$1
    note "--- $scenario"
    case $1 in
        road) scenario_road /opt/dialup ;;
        road-trixie) scenario_road /opt/dialup-trixie ;;
        carrier) scenario_carrier ;;
        cancel) scenario_cancel ;;
        password) scenario_password ;;
        none) ;;
        *) failed "no such scenario" ;;
    esac
    app_kill
    isp_stop
    # What a failed scenario left must not meet the next one.
    left=$(dialer_processes)
    if [ -n "$left" ]; then
        note "ending what was left: $(echo $left)"
        kill $left 2>/dev/null
        sleep 2
        kill -9 $left 2>/dev/null
    fi
    rm -f /run/ppp0.pid
}

for s in $scenarios; do
    run "$s"
done
scenario=end
echo "DONE after $(elapsed "$boot") s in the guest script, $(cut -d' ' -f1 /proc/uptime) s after the kernel started" >>"$result"
cp /var/log/* "$out/" 2>/dev/null
poweroff
