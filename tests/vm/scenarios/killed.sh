# killed: first a Disconnect with the put-back installed as pppd's ip-down
# (the program waits for pppd, which runs it: no wait on each other). Then
# the program is killed with SIGKILL while connected (the OOM
# killer, kill -9), then the ISP ends the link. With no new start, pppd runs
# this package's put-back as the link's ip-down script: the resolver (a link
# to systemd-resolved's stub) and the options file are the machine's again
# within seconds, and Debian's own ip-down still runs every ip-down.d hook.
# Before that, a second start while the call is up says a Dialvane runs and
# touches nothing. Then a power cut during a call, as the next boot finds
# it: the record left, /run empty; the boot unit's command gives the files
# back. The ISP gives its name server in IPCP; the name-server list is
# empty. Daemon folder: $dialup.

resolved_stub

# A hook of another package's, which the machine's ip-down runs.
mkdir -p /etc/ppp/ip-down.d
# shellcheck disable=SC2016 # for the hook to expand
printf '#!/bin/sh\necho "$PPP_IFACE" >/run/ip-down-hook\n' >/etc/ppp/ip-down.d/zz-killed-test
chmod 0755 /etc/ppp/ip-down.d/zz-killed-test
rm -f /run/ip-down-hook

# files_state: the resolver and the options file, for the closing note.
files_state() {
    info "$1: /etc/resolv.conf: $(
        if [ -L /etc/resolv.conf ]; then echo "link to $(readlink /etc/resolv.conf)"; else echo "file"; fi
    ): $(grep -h '^nameserver' /etc/resolv.conf 2>/dev/null | tr '\n' ';'); /etc/ppp/options: $(
        if cmp -s /etc/ppp/options /run/options-before; then echo "the machine's"; else echo "the program's"; fi)"
}

# machine_back: the link, the stub and the options file as before the call,
# nothing kept beside them, nothing left in the record.
machine_back() {
    [ "$(readlink /etc/resolv.conf)" = ../run/systemd/resolve/stub-resolv.conf ] &&
        cmp -s "$stub" /run/stub-before &&
        cmp -s /etc/ppp/options /run/options-before &&
        [ ! -e /etc/resolv.conf.dialvane-orig ] && [ ! -L /etc/resolv.conf.dialvane-orig ] &&
        [ ! -e /etc/ppp/options.dialvane-orig ] &&
        ! grep -q ' /etc/resolv.conf$\| /etc/ppp/options$' /var/lib/dialvane/written
}

# call ROUND: the machine's files, the ISP, the program, Return, the link.
call() {
    seed "$dialup"
    mkdir -p /var/lib/dialvane
    printf 'domain \nsearch \n' >/var/lib/dialvane/resolv.conf.last
    cp /etc/ppp/options /var/lib/dialvane/options.last
    printf '# /etc/ppp/options\nasyncmap 0\nauth\ncrtscts\nlock\nhide-password\nmodem\nlcp-echo-interval 30\nlcp-echo-failure 4\nnoipx\n' \
        >/etc/ppp/options
    cp /etc/ppp/options /run/options-before
    rm -f /etc/resolv.conf
    ln -s ../run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
    isp_start dns=ms || return 1
    app_start
    wait_window main 60 "$1: the main window appears" '^dialvane$' || return 1
    xdo windowfocus --sync "$main"
    xdo key Return
    marker_and_window 30 || return 1
    wait_for 30 "$1: the link gets its addresses" link_addressed || return 1
    wait_for 15 "$1: the resolver file lists the ISP's name server" \
        grep -qx "nameserver $isp_address" /etc/resolv.conf || return 1
    files_state "$1, connected"
}

call "Disconnect" || return 1
put_back=$(sed -n 's/^ip-down-script "\(.*\)"$/\1/p' /etc/ppp/options)
check "the options file names the put-back as the link's ip-down script" [ -n "$put_back" ]
# This build's put-back where the options file names it (an installed
# package has it there).
mkdir -p "${put_back%/*}"
cp "$build/dialvane-put-back" "$put_back"
# With the program there, its Disconnect waits for pppd, which runs the
# put-back as ip-down: that one leaves the files to the program, which puts
# them back and ends as always.
xdo mousemove --window "$connected" 157 60 click 1
if app_wait 15; then
    check "Disconnect: the program ends with status 0" [ "$app_status" = 0 ]
    check "Disconnect: the end line gives the time connected and the bytes" \
        grep -qE "^dialvane: disconnected; connected 0:[0-9]{2}:[0-9]{2}, sent [0-9.]+ k?B, received [0-9.]+ k?B\$" "$app_log"
else
    failed "Disconnect: the program still runs after 15 s"
    program_last_lines
fi
check "Disconnect: the resolver link and the options file are the machine's" machine_back
check "Disconnect: the program found nothing changed under it" sh -c "! grep -q 'was changed during the call' '$app_log'"
wait_until --program-may-end 10 no_dialer_left
check "Disconnect: the machine's own ip-down ran its ip-down.d hooks" grep -qx ppp0 /run/ip-down-hook
rm -f /run/ip-down-hook
isp_stop

call "SIGKILL" || return 1

"$build/dialvane" >"$out/dialvane-$scenario-second.log" 2>&1
second=$?
check "a second start ends with status 1" [ "$second" = 1 ]
check "a second start says a Dialvane runs, with its id" \
    grep -qx "dialvane: Dialvane is already running (pid $app_pid)" "$out/dialvane-$scenario-second.log"
check "a second start left the call's resolver file" grep -qx "nameserver $isp_address" /etc/resolv.conf

kill -KILL "$app_pid"
app_reap 2>/dev/null
sleep 1
check "the link stays up with the program gone" link_addressed
for p in $(isp_processes); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = pppd ] && kill "$p"
done
ended_from=$(now)
if wait_for --program-may-end 20 "with no new start, the resolver link and the options file are the machine's again" machine_back; then
    pass "the resolver and options file were the machine's $(elapsed "$ended_from" "$waited_at") s after the ISP's pppd was stopped"
fi
files_state "SIGKILL, after the link ended"
wait_until --program-may-end 10 no_dialer_left
check "the machine's own ip-down ran its ip-down.d hooks" grep -qx ppp0 /run/ip-down-hook
isp_stop

# A power cut during a call: the next boot finds the program's files and the
# record, and an empty /run.
call "power cut" || return 1
kill -KILL "$app_pid"
app_reap 2>/dev/null
for p in $(dialer_processes); do
    kill -KILL "$p" 2>/dev/null
done
isp_stop
rm -f /run/ppp0.pid /run/dialvane.lock
check "after the power cut the resolver file is still the program's" \
    grep -qx "nameserver $isp_address" /etc/resolv.conf
"$put_back" >"$out/dialvane-$scenario-boot.log" 2>&1
check "the boot unit's command ends with status 0" [ "$?" = 0 ]
check "the boot unit's command gives the machine its resolver link and options file back" machine_back
files_state "power cut, after the boot unit's command"
rm -f "$put_back" /etc/ppp/ip-down.d/zz-killed-test
