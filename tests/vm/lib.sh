# lib.sh: the guest library, sourced by guest.sh inside the emulated machine.
#
# Adding a scenario:
#   1. Write tests/vm/scenarios/NAME.sh: a piece of shell that guest.sh
#      sources with $scenario set to NAME. It starts an ISP (isp_start),
#      seeds the system files (seed), starts the program (app_start), acts
#      and checks (check, wait_for, wait_window), and may "return 1" to stop
#      early (never "exit": that would end the whole guest). It need not clean up: after it, guest.sh ends the program, the
#      ISP, every pppd and chat left in this namespace and the decoys, and
#      removes the link marker.
#   2. Add NAME to tests/vm/scenarios/list, the one list of scenarios (in the
#      order they run; DIALVANE_VM_SCENARIOS=NAME,... runs some of them).
# A scenario passes when it recorded at least one PASS and no FAIL. For
# example, a modem that answers BUSY (the program's log is in
# /vmout/dialvane-NAME.log, the system log in /vmout/syslog):
#     isp_start modem=busy || return 1
#     seed
#     app_start
#     connect || return 1
#     wait_for 60 "pppd gives up" syslog_has 'Connect script failed' || return 1
#     check "no pppd or chat is left" no_dialer_left
#
# The helpers, in short:
#   pass/failed/info TEXT          a line in the result (and the guest's log)
#   check TEXT COMMAND...          PASS or FAIL TEXT as COMMAND succeeds
#   wait_until [--program-may-end] SECONDS COMMAND...
#                                  runs COMMAND until it succeeds, for SECONDS
#                                  real seconds of the guest's clock; stops
#                                  at once when the program started by
#                                  app_start has ended (unless told it may);
#                                  sets waited_at (clock) or wait_why
#   wait_for [--program-may-end] SECONDS TEXT COMMAND...
#                                  the same; a failure is a FAIL naming TEXT,
#                                  why and the program's last lines
#   wait_window VAR SECONDS TEXT CLASS-PATTERN [NOT-WINDOW]
#                                  waits for a viewable window of that class,
#                                  sets VAR to its id
#   isp_start [modem=connect|busy|no-carrier|no-dialtone|error|silent|ringing|
#             connect-silent|connect-no-carrier|connect-hangup|
#             busy-then-connect]
#             [login=usual|banner|colour|passive|none] [auth=none|pap|chap] [line=PATH]
#             [dns=none|ms]
#                                  the line (/dev/cua1, or PATH) and the ISP
#                                  behind it
#   seed [DAEMON-DIR] [PASSWORD]   the three system files of a last attempt
#   app_start [ARG...]             the program, with toolkit options (-xrm)
#   app_wait SECONDS, app_running, app_kill, process_alive PID
#   connect                        waits for the main window, spoils the
#                                  three files (so that only what the program
#                                  writes at Connect can make a link) and
#                                  presses Return in the phone field
#   marker_and_window SECONDS      after connect: the marker, then the
#                                  connected window within SECONDS
#   link_up [DAEMON-DIR] [PASSWORD]
#                                  ISP, seed, program, Connect, marker and
#                                  connected window in one
#   link_addressed, files_written  ppp0 has its addresses; the three files
#                                  hold what the program was given
#   decoys_start, decoys_alive     a pppd and a chat started before Connect
#   dialer_processes, no_dialer_left
#                                  this namespace's pppd and chat; none of
#                                  them left but the decoys
#   syslog_has/syslog_lacks PATTERN
#                                  the system log since the scenario began
#   resolves                       the test name resolves over the link
#   authenticated_road PAP|CHAP    after connect: the road to the connected
#                                  window and the test name with an ISP that
#                                  asks for PAP or CHAP, and the password's
#                                  checks below
#   password_in_no_arguments, password_in_no_log,
#   password_only_in_root_files    where the password (as typed or quoted)
#                                  may not be
#   shot NAME [WINDOW]             a screenshot in screenshots/
#   now, elapsed FROM [TO]         the guest's clock, in seconds

# The account the ISP accepts and the values the program is given.
phone=5551234
user=dialer
password="it's open"
isp_address=10.64.0.1
client_address=10.64.0.2
domain=dialvane.example
test_name=isp-test.dialvane.example
test_answer=192.0.2.80
# The daemon folder seed names (a scenario may set another before seed).
dialup=/opt/dialup
# A scenario may set another account (user, password) before isp_start and
# seed; the next one starts with these again.
default_user=$user
default_password=$password

# --- Clock and results ---------------------------------------------------------

# clock: the guest's clock in hundredths of a second since boot, in
# clock_cs, and as /proc/uptime gives it in clock_s; starts no process.
clock() {
    read -r clock_s _ </proc/uptime
    clock_cs=$((${clock_s%.*} * 100 + 1${clock_s#*.} - 100))
}
now() {
    clock
    echo "$clock_s"
}
# elapsed FROM [TO]: seconds between two clock readings, one decimal.
elapsed() { echo "$1 ${2:-$(now)}" | awk '{ printf "%.1f", $2 - $1 }'; }
note() { echo "[$(now)] $*"; }
pass() { echo "PASS $scenario: $*" >>"$result"; note "PASS $*"; }
failed() { echo "FAIL $scenario: $*" >>"$result"; note "FAIL $*"; }
info() { echo "INFO $scenario: $*" >>"$result"; note "INFO $*"; }
check() {
    what=$1
    shift
    if "$@"; then pass "$what"; else failed "$what"; return 1; fi
}

# --- Waiting -------------------------------------------------------------------

wait_until() {
    may_end=
    if [ "$1" = --program-may-end ]; then
        may_end=1
        shift
    fi
    clock
    wait_from=$clock_s
    wait_deadline=$((clock_cs + $1 * 100))
    wait_seconds=$1
    shift
    wait_why=
    while :; do
        if "$@"; then
            waited_at=$(now)
            return 0
        fi
        clock
        if [ "$clock_cs" -ge "$wait_deadline" ]; then
            wait_why="not within $wait_seconds s"
            return 1
        fi
        if [ -z "$may_end" ] && [ -n "$app_pid" ] && ! app_running; then
            # What the program did just before it ended counts.
            if "$@"; then
                waited_at=$(now)
                return 0
            fi
            app_reap
            wait_why="the program ended (status $app_status) $(elapsed "$wait_from") s into the wait"
            return 1
        fi
        sleep 0.1
    done
}

wait_for() {
    option=
    if [ "$1" = --program-may-end ]; then
        option=$1
        shift
    fi
    wait_text=$2
    seconds=$1
    shift 2
    wait_until $option "$seconds" "$@" && return 0
    failed "$wait_text: $wait_why"
    program_last_lines
    return 1
}

# The program's own last lines under the last FAIL line.
program_last_lines() {
    [ -s "$app_log" ] || return 0
    echo "    the program's last lines ($app_log):" >>"$result"
    tail -n 8 "$app_log" | sed 's/^/    | /' >>"$result"
}

# X clients never hang the script.
xdo() { timeout 15 xdotool "$@"; }

# find_window CLASS-PATTERN [NOT]: the newest viewable window of that class
# other than NOT, in found_window.
find_window() {
    found_window=$(xdo search --onlyvisible --classname "$1" 2>/dev/null |
        grep -vx "${2:-0}" | tail -n 1)
    [ -n "$found_window" ]
}

wait_window() {
    var=$1
    seconds=$2
    text=$3
    shift 3
    wait_for "$seconds" "$text" find_window "$@" || return 1
    eval "$var=\$found_window"
}

# window_gone CLASS-PATTERN: no viewable window of that class.
window_gone() { ! xdo search --onlyvisible --classname "$1" >/dev/null 2>&1; }

# shot NAME [WINDOW]: a screenshot of WINDOW (default: the whole screen).
shot() {
    timeout 30 import -window "${2:-root}" "$out/screenshots/$1.png" 2>>"$log" ||
        note "no screenshot $1"
}

# syslog_has PATTERN: an extended regular expression in the system log's
# lines since the scenario began (a log that holds none of them fails).
syslog_has() {
    tail -n +"$((syslog_mark + 1))" "$out/syslog" | grep -Eq -- "$1"
}

# syslog_lacks PATTERN: none of those lines matches.
syslog_lacks() { ! syslog_has "$1"; }

# --- The ISP -------------------------------------------------------------------

socat_pid=
isp_pid=

# isp_start [modem=ANSWER] [login=usual|banner|passive|none] [auth=none|pap|chap]
# [line=PATH]: the line (a socat pseudo-terminal pair: /dev/cua1, or PATH,
# for the program, the other end for the ISP) and the ISP (isp.sh, in its own network and mount
# namespace). The modem answers "AT" with OK and takes only "ATDT" with the
# right number; it answers connect (default), busy, no-carrier, or the
# other kinds isp.sh describes, or, with silent, nobody is on the line at
# all. After CONNECT the login server asks "login: " and "Password: " once
# each (login=usual, default; "Login incorrect" and the prompt again after a
# wrong account), or the same after a banner that names both fields
# (login=banner), or there is no prompt and the ISP's pppd waits silent for
# the caller's PPP (login=passive), or it starts at once (login=none);
# auth=pap or chap makes that pppd require the account through PAP or CHAP;
# dns=ms makes it give its own address as the name server in IPCP.
isp_start() {
    isp_modem=connect
    isp_login=usual
    isp_auth=none
    isp_line=/dev/cua1
    isp_dns=none
    for word in "$@"; do
        case $word in
            modem=*) isp_modem=${word#modem=} ;;
            dns=*) isp_dns=${word#dns=} ;;
            login=*) isp_login=${word#login=} ;;
            auth=*) isp_auth=${word#auth=} ;;
            line=*) isp_line=${word#line=} ;;
            *) failed "isp_start: unknown setting $word"; return 1 ;;
        esac
    done
    rm -f /dev/cua1 "$isp_line" /dev/isp-line
    socat -d "pty,raw,echo=0,link=$isp_line" pty,raw,echo=0,link=/dev/isp-line \
        >>"$out/socat.log" 2>&1 &
    socat_pid=$!
    wait_for 10 "the line (socat) is ready" \
        test -e "$isp_line" -a -e /dev/isp-line || return 1
    [ "$isp_modem" = silent ] && return 0
    env ISP_SOURCE="$source_dir" ISP_OUT="$out" ISP_MODEM="$isp_modem" \
        ISP_LOGIN="$isp_login" ISP_AUTH="$isp_auth" ISP_PHONE="$phone" \
        ISP_USER="$user" ISP_PASSWORD="$password" ISP_ADDRESS="$isp_address" \
        ISP_CLIENT="$client_address" ISP_NAME="$test_name" ISP_ANSWER="$test_answer" \
        ISP_DNS="$isp_dns" \
        unshare --net --mount --propagation private /bin/sh "$source_dir/tests/vm/isp.sh" \
        >>"$out/isp.log" 2>&1 &
    isp_pid=$!
}

isp_stop() {
    [ -n "$isp_pid" ] && kill "$isp_pid" 2>/dev/null
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
    [ -n "$isp_pid" ] && wait "$isp_pid" 2>/dev/null
    [ -n "$socat_pid" ] && wait "$socat_pid" 2>/dev/null
    isp_pid=
    socat_pid=
    # The ISP's dnsmasq and chat live in the ISP's namespaces; they go too.
    pkill -x dnsmasq 2>/dev/null
    for p in $(isp_processes); do kill "$p" 2>/dev/null; done
    sleep 0.5
}

# --- The program's side --------------------------------------------------------

app_pid=
app_status=
app_log=

# seed [DAEMON-DIR] [PASSWORD]: the system files of a last connection
# attempt, in the layouts the program writes, so that Connect is all that
# is needed.
seed() {
    mkdir -p /etc/ppp
    rm -f /etc/ppp/chat /etc/ppp/options /etc/resolv.conf
    # A machine where no later Connect was made: no record, no copies of
    # the values, no file kept from before a call.
    rm -rf /var/lib/dialvane /etc/resolv.conf.dialvane-orig /etc/ppp/options.dialvane-orig
    q=$(printf '%s' "${2:-$password}" | sed "s/'/'\\\\''/g")
    u=$(printf '%s' "$user" | sed "s/'/'\\\\''/g")
    printf "#! /bin/sh\nPHONE='%s'\nUSER='%s'\nPASSWORD='%s'\n'%s'/chat \\\\\n" \
        "$phone" "$u" "$q" "${1:-$dialup}" >/etc/ppp/chat
    chmod 0700 /etc/ppp/chat
    printf 'domain %s\nsearch %s\nnameserver %s\n' "$domain" "$domain" "$isp_address" \
        >/etc/resolv.conf
    printf '/dev/cua1 38400 crtscts modem\nnoipdefault\ndefaultroute\nkdebug 2\nconnect /etc/ppp/chat\n' \
        >/etc/ppp/options
}

# spoil: once the program has read the seeded files, they name another
# number, device, domain and name server: a link, and the name's answer,
# can then only come from the files the program writes at Connect.
spoil() {
    printf "#! /bin/sh\nPHONE='5550000'\nUSER='%s'\nPASSWORD='x'\n'%s'/chat \\\\\n" \
        "$user" "$dialup" >/etc/ppp/chat
    printf 'domain spoiled.invalid\nsearch spoiled.invalid\nnameserver 10.64.0.99\n' \
        >/etc/resolv.conf
    printf '/dev/cua9 38400 crtscts modem\nnoipdefault\ndefaultroute\nkdebug 2\nconnect /etc/ppp/chat\n' \
        >/etc/ppp/options
}

# files_spoiled: the three files hold what spoil wrote, byte for byte.
files_spoiled() {
    printf "#! /bin/sh\nPHONE='5550000'\nUSER='%s'\nPASSWORD='x'\n'%s'/chat \\\\\n" \
        "$user" "$dialup" | cmp -s - /etc/ppp/chat &&
        printf 'domain spoiled.invalid\nsearch spoiled.invalid\nnameserver 10.64.0.99\n' |
        cmp -s - /etc/resolv.conf &&
        printf '/dev/cua9 38400 crtscts modem\nnoipdefault\ndefaultroute\nkdebug 2\nconnect /etc/ppp/chat\n' |
        cmp -s - /etc/ppp/options
}

# files_written: the three files hold what the program was given.
files_written() {
    printf 'domain %s\nsearch %s\nnameserver %s\n' "$domain" "$domain" "$isp_address" |
        cmp -s - /etc/resolv.conf &&
        grep -qx "PHONE='$phone'" /etc/ppp/chat &&
        grep -qx '/dev/cua1 38400 crtscts modem' /etc/ppp/options
}

app_start() {
    app_log=$out/dialvane-$scenario.log
    "$build/dialvane" "$@" >>"$app_log" 2>&1 &
    app_pid=$!
    app_status=
}

# process_alive PID: the process runs (it is neither gone nor a zombie).
process_alive() {
    proc_stat=
    { read -r proc_stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    case $proc_stat in
        *") Z "* | *") X "*) return 1 ;;
    esac
    return 0
}

# runs_sleep PID: the process has become sleep (a shell's child has its
# parent's name until it runs the program).
runs_sleep() { [ "$(cat "/proc/$1/comm" 2>/dev/null)" = sleep ]; }

app_running() { [ -n "$app_pid" ] && process_alive "$app_pid"; }

# app_reap: collects the ended program's status into app_status.
app_reap() {
    [ -n "$app_pid" ] || return 0
    wait "$app_pid"
    app_status=$?
    app_pid=
}

app_ended() { ! app_running; }

# app_wait SECONDS: the program ends within SECONDS; sets app_status.
app_wait() {
    [ -n "$app_pid" ] || return 0
    wait_until --program-may-end "$1" app_ended || return 1
    app_reap
}

app_kill() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null
        app_reap 2>/dev/null
    fi
}

# connect: the main window in main, then Connect (Return in the phone field)
# on spoiled files; sets connect_at.
connect() {
    wait_window main 60 "the main window appears" '^dialvane$' || return 1
    spoil
    xdo windowfocus --sync "$main"
    [ -n "${shoot_main:-}" ] && shot "$scenario-1-main" "$main"
    connect_at=$(now)
    xdo key Return
}

# marker_and_window SECONDS: after connect, the marker the real pppd writes
# (sets marker_at), then the connected window within SECONDS (sets
# connected).
marker_and_window() {
    wait_for 70 "the real pppd writes /var/run/ppp0.pid" test -e /var/run/ppp0.pid || return 1
    marker_at=$waited_at
    wait_window connected "$1" "the connected window appears" '^Dialvane$' "$main"
}

# link_up [DAEMON-DIR] [PASSWORD]: the ISP, the seeded files, the program,
# Connect, the marker and the connected window; sets main, connected,
# connect_at, marker_at.
link_up() {
    isp_start || return 1
    seed "$@"
    app_start
    connect || return 1
    marker_and_window 10
}

link_addressed() {
    ip -4 addr show ppp0 2>/dev/null | grep -q "inet $client_address peer $isp_address"
}

# resolves: the test name gives the ISP's answer (through the resolver file
# the program wrote, over the link).
resolves() {
    got=$(timeout 5 getent hosts "$test_name" | awk '{ print $1 }')
    [ "$got" = "$test_answer" ]
}

# --- The password --------------------------------------------------------------

# password_forms: the password as typed, in the dial script's shell quoting
# and in pppd's quoting, in form1 to form3.
password_forms() {
    form1=$password
    form2=$(printf '%s' "$password" | sed "s/'/'\\\\''/g")
    form3=$(printf '%s' "$password" | sed 's/[\\"]/\\&/g')
}

# password_in_no_arguments: no process has the password among its
# arguments (tested in the shell itself, so no test command holds it).
password_in_no_arguments() {
    password_forms
    found=$(ps -e -o pid=,comm=,args= | while read -r pid comm args; do
        for form in "$form1" "$form2" "$form3"; do
            case $args in *"$form"*) echo "$pid $comm" ;; esac
        done
    done)
    [ -z "$found" ] || { note "the password is in the arguments of: $found"; return 1; }
}

# password_in_no_log: not in the system log, the kernel's, nor the
# program's output.
password_in_no_log() {
    password_forms
    dmesg >"$out/dmesg-$scenario.log"
    for log in "$out/syslog" "$out/dmesg-$scenario.log" "$app_log"; do
        if grep -qF -e "$form1" -e "$form2" -e "$form3" "$log"; then
            note "the password is in $log"
            return 1
        fi
    done
}

# password_only_in_root_files: under /etc and /run the password is in the
# dial script and the two secrets files only, each root's and closed to
# group and others.
password_only_in_root_files() {
    password_forms
    files=$(grep -rlsF -e "$form1" -e "$form2" -e "$form3" /etc /run | sort | tr '\n' ' ')
    note "files that hold the password: $files"
    [ "$files" = "/etc/ppp/chap-secrets /etc/ppp/chat /etc/ppp/pap-secrets " ] || return 1
    for f in $files; do
        case $(stat -c '%a %U' "$f") in
            "600 root" | "700 root") ;;
            *) note "$f: $(stat -c '%a %U:%G' "$f")"; return 1 ;;
        esac
    done
}

# authenticated_road KIND: after connect, with an ISP that asks for the
# account with KIND (PAP or CHAP): the marker, the connected window, the
# address, pppd's word on the authentication, the test name over the link,
# and the password kept secret.
authenticated_road() {
    # The connected window waits for the link's address.
    marker_and_window 30 || return 1
    info "$1: Connect to marker $(elapsed "$connect_at" "$marker_at") s, to connected window $(elapsed "$connect_at" "$waited_at") s"
    pass "the real pppd wrote /var/run/ppp0.pid and the connected window appeared"
    wait_until 30 link_addressed
    info "$1: Connect to the link's address $(elapsed "$connect_at") s"
    check "ppp0 has $client_address, peer $isp_address" link_addressed
    check "pppd logged \"$1 authentication succeeded\"" syslog_has "pppd\[[0-9]+\]: $1 authentication succeeded"
    shot "$scenario-connected" "$connected"
    wait_until 15 resolves
    check "$test_name resolves to $test_answer over the link" resolves
    check "the password is in no process's arguments" password_in_no_arguments
    check "the password is in no log (system, kernel, program)" password_in_no_log
    check "under /etc and /run the password is only in root's dial script and secrets files" \
        password_only_in_root_files
}

# Every process named pppd or chat, in any namespace.
processes_named_dialer() { ps -e -o pid=,comm= | awk '$2 == "pppd" || $2 == "chat" { print $1 }'; }

# dialer_processes: pppd and chat in this network namespace (the ISP's
# are in its own), decoys included.
dialer_processes() {
    own=$(readlink /proc/self/ns/net)
    for p in $(processes_named_dialer); do
        [ "$(readlink "/proc/$p/ns/net" 2>/dev/null)" = "$own" ] && echo "$p"
    done
}

isp_processes() {
    own=$(readlink /proc/self/ns/net)
    for p in $(processes_named_dialer); do
        ns=$(readlink "/proc/$p/ns/net" 2>/dev/null) || continue
        [ "$ns" != "$own" ] && echo "$p"
    done
}

# no_dialer_left: no pppd or chat in this namespace but the decoys.
no_dialer_left() {
    left=
    for p in $(dialer_processes); do
        case " $decoy_pids " in *" $p "*) ;; *) left="$left $p" ;; esac
    done
    [ -z "$left" ] && return 0
    ps -f -p "$(echo $left | tr ' ' ,)"
    return 1
}

# decoys_start: a pppd and a real chat (on a pseudo-terminal of their own)
# started before Connect, which are not the program's to stop (the "pppd"
# is sleep under that name).
decoy_pids=
decoy_line_pid=
decoys_start() {
    mkdir -p /run/decoy
    ln -sf "$(command -v sleep)" /run/decoy/pppd
    rm -f /run/decoy/tty /run/decoy/far
    socat pty,raw,echo=0,link=/run/decoy/tty pty,raw,echo=0,link=/run/decoy/far \
        >>"$out/socat.log" 2>&1 &
    decoy_line_pid=$!
    wait_for 10 "the decoys' line is ready" test -e /run/decoy/tty || return 1
    /run/decoy/pppd 900 &
    decoy_pids=$!
    /usr/sbin/chat -t 900 never-sent '' <>/run/decoy/tty >&0 2>/dev/null &
    decoy_pids="$decoy_pids $!"
    sleep 1
    check "a pppd and a chat run before Connect (decoys)" decoys_alive
}

decoys_alive() {
    for p in $decoy_pids; do
        process_alive "$p" || { note "decoy $p is gone"; return 1; }
    done
}

decoys_stop() {
    [ -n "$decoy_pids$decoy_line_pid" ] || return 0
    kill $decoy_pids $decoy_line_pid 2>/dev/null
    wait $decoy_pids $decoy_line_pid 2>/dev/null
    decoy_pids=
    decoy_line_pid=
}

# --- Another uplink ------------------------------------------------------------

# resolved_stub: systemd-resolved's stub resolver file, which
# /etc/resolv.conf links to on such a machine, in $stub; its text is kept
# in /run/stub-before.
resolved_stub() {
    stub=/run/systemd/resolve/stub-resolv.conf
    mkdir -p /run/systemd/resolve
    printf '# This is %s managed by man:systemd-resolved(8).\n# Do not edit.\nnameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n' \
        "$stub" >"$stub"
    cp "$stub" /run/stub-before
}

# --- A call that fails -----------------------------------------------------------

# attempt_ended: pppd has said "Exit." (since the scenario began) and no
# pppd or chat of the attempt is left; notes a connected window seen on the
# way in connected_seen.
attempt_ended() {
    # (xdotool matches without case: the main window is left out.)
    find_window '^Dialvane$' "$main" && connected_seen=1
    syslog_has 'pppd\[[0-9]+\]: Exit\.' && no_dialer_left >/dev/null
}

no_connected_window() { [ -z "$connected_seen" ] && ! find_window '^Dialvane$' "$main"; }

# reason_told TEXT [--no-pppd]: after connect, the call fails. pppd ends
# (or, with --no-pppd, is never started) and the user is told within 10 s:
# the time-out dialog appears and the program's standard error has
# "dialvane: TEXT". No connected window appears on the way. The time from
# pppd's end (or Connect) to the dialog is noted.
reason_told() {
    reason=$1
    connected_seen=
    since="pppd's end"
    if [ "${2:-}" = --no-pppd ]; then
        failed_at=$connect_at
        since=Connect
    else
        wait_for 120 "pppd ends" attempt_ended || return 1
        failed_at=$waited_at
    fi
    wait_window told 10 "the time-out dialog within 10 s" '^timeout_message_popup$' || return 1
    told_at=$(now)
    info "told $(elapsed "$failed_at" "$told_at") s after $since, $(elapsed "$connect_at" "$told_at") s after Connect"
    check "the reason on standard error" grep -qxF "dialvane: $reason" "$app_log" ||
        program_last_lines
    check "no connected window appeared" no_connected_window
    check "no pppd or chat is left" no_dialer_left
    check "the program still runs" app_running
    shot "$scenario-told" "$told"
}
