# ended-while-connected: the machine of the uplink scenario (another uplink's
# default route through lo, /etc/resolv.conf a link to systemd-resolved's
# stub, Debian's options file); the link is up, then the program is ended
# while connected. Round "SIGTERM": the program gets SIGTERM; it takes the
# link down with ppp-off and ends by the signal: pppd is gone, and the link,
# the stub, the options file and the default route are the machine's, with
# the end line on standard error. Round "window closed": the connected
# window is closed through the window manager (WM_DELETE_WINDOW); the window
# goes, the program keeps running and the link stays up; then the ISP ends
# the link: the files are the machine's again and the program ends with
# status 0 and the end line. Round "X server gone": the program's X server
# is killed while connected; it takes the link down as for SIGTERM, with no
# X call, and ends with status 1.

resolved_stub
ip route add default dev lo
route_before=$(ip route show default)

# state ROUND: the default route and the resolver, for the closing note.
state() {
    info "$1: default route: $(ip route show default | tr '\n' ';'); /etc/resolv.conf: $(
        if [ -L /etc/resolv.conf ]; then echo "link to $(readlink /etc/resolv.conf)"; else echo "file"; fi
    ): $(grep -h '^nameserver' /etc/resolv.conf 2>/dev/null | tr '\n' ';'); /etc/ppp/options: $(
        if cmp -s /etc/ppp/options /run/options-before; then echo "the machine's"; else echo "Dialvane's"; fi)"
}

machine_as_before() {
    [ "$(readlink /etc/resolv.conf)" = ../run/systemd/resolve/stub-resolv.conf ] &&
        cmp -s "$stub" /run/stub-before &&
        cmp -s /etc/ppp/options /run/options-before &&
        [ "$(ip route show default)" = "$route_before" ] &&
        [ ! -e /etc/resolv.conf.dialvane-orig ] && [ ! -e /etc/ppp/options.dialvane-orig ]
}

no_pppd_left() { [ -z "$(dialer_processes)" ]; }

# call ROUND: the ISP, the program, Return, the link with its addresses;
# sets main and connected.
call() {
    isp_start dns=ms || return 1
    rm -f /etc/resolv.conf
    ln -s ../run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
    cp /etc/ppp/options /run/options-before
    state "$1, before the call"
    app_start
    wait_window main 60 "the main window appears" '^dialvane$' || return 1
    xdo windowfocus --sync "$main"
    xdo key Return
    marker_and_window 30 || return 1
    wait_for 30 "the link gets its addresses" link_addressed || return 1
    state "$1, connected"
    check "$1: the resolver file is Dialvane's while connected" \
        sh -c '[ ! -L /etc/resolv.conf ] && grep -qx "nameserver '"$isp_address"'" /etc/resolv.conf'
}

# The last Connect's values, with no domain and no name server: the ISP's.
seed "$dialup"
mkdir -p /var/lib/dialvane
printf 'domain \nsearch \n' >/var/lib/dialvane/resolv.conf.last
cp /etc/ppp/options /var/lib/dialvane/options.last
printf '# /etc/ppp/options\nasyncmap 0\nauth\ncrtscts\nlock\nhide-password\nmodem\nlcp-echo-interval 30\nlcp-echo-failure 4\nnoipx\n' \
    >/etc/ppp/options

call "SIGTERM" || return 1
signalled_at=$(now)
kill -TERM "$app_pid"
if app_wait 30; then
    info "SIGTERM: the program ended $(elapsed "$signalled_at" "$waited_at") s after the signal, status $app_status"
    check "SIGTERM: the program ended by the signal (status 143)" [ "$app_status" = 143 ]
else
    failed "SIGTERM: the program still runs 30 s after the signal"
    program_last_lines
fi
check "SIGTERM: pppd is gone" wait_until --program-may-end 10 no_pppd_left
check "SIGTERM: the end line says why, with the time connected and the bytes" \
    grep -qE '^dialvane: disconnected, as Dialvane was ended \(SIGTERM\); connected 0:[0-9]{2}:[0-9]{2}, sent [0-9.]+ k?B, received [0-9.]+ k?B$' "$app_log"
sleep 3
state "SIGTERM, 3 s after the link ended"
check "SIGTERM: the link, the stub, the options file and the default route are the machine's" machine_as_before
isp_stop

# Round "X server gone": the program on an X server of its own, which is
# then killed, as when the session ends.
own_display=:9
Xvfb "$own_display" -noreset -screen 0 800x600x24 -nolisten tcp >>"$out/xvfb.log" 2>&1 &
own_xvfb=$!
shared_display=$DISPLAY
DISPLAY=$own_display
own_xvfb_answers() { xdo getdisplaygeometry >/dev/null 2>&1; }
if wait_for 30 "X server gone: its X server serves a client" own_xvfb_answers &&
    call "X server gone"; then
    kill -KILL "$own_xvfb"
    lost_at=$(now)
    if app_wait 30; then
        info "X server gone: the program ended $(elapsed "$lost_at" "$waited_at") s after the X server, status $app_status"
        check "X server gone: the program ends with status 1" [ "$app_status" = 1 ]
    else
        failed "X server gone: the program still runs 30 s after its X server"
        program_last_lines
    fi
    check "X server gone: pppd is gone" wait_until --program-may-end 10 no_pppd_left
    check "X server gone: the end line says why, with the time connected and the bytes" \
        grep -qE '^dialvane: disconnected, as Dialvane lost its X display; connected 0:[0-9]{2}:[0-9]{2}, sent [0-9.]+ k?B, received [0-9.]+ k?B$' "$app_log"
    sleep 3
    state "X server gone, 3 s after the link ended"
    check "X server gone: the link, the stub, the options file and the default route are the machine's" machine_as_before
fi
kill -KILL "$own_xvfb" 2>/dev/null
wait "$own_xvfb" 2>/dev/null
DISPLAY=$shared_display
app_kill
isp_stop

call "window closed" || return 1
"$build/tests/wm_delete" "$connected"
check "window closed: the connected window goes" wait_until 10 window_gone '^Dialvane$'
sleep 3
check "window closed: the program keeps running" app_running
check "window closed: the link stays up" link_addressed
state "window closed, the window gone, the link up"
for p in $(isp_processes); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = pppd ] && kill "$p"
done
ended_from=$(now)
if app_wait 30; then
    info "window closed: the program ended $(elapsed "$ended_from" "$waited_at") s after the ISP's pppd was stopped, status $app_status"
    check "window closed: the program ends with status 0" [ "$app_status" = 0 ]
    check "window closed: the end line says the ISP ended the link, with the time and the bytes" \
        grep -qE '^dialvane: the ISP ended the link; connected 0:[0-9]{2}:[0-9]{2}, sent [0-9.]+ k?B, received [0-9.]+ k?B$' "$app_log"
else
    failed "window closed: the program did not end within 30 s of the ISP ending the link"
    program_last_lines
fi
wait_until --program-may-end 10 no_pppd_left
sleep 3
state "window closed, 3 s after the link ended"
check "window closed: the link, the stub, the options file and the default route are the machine's" machine_as_before
ip route del default dev lo
