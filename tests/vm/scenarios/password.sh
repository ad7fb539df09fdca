# password: a wrong password (one that ends in the right one, which the ISP
# must refuse too). The ISP's login server falls silent after it, and pppd
# gives up. Checked: this attempt's pppd ran, ppp0 never got an address,
# and nothing of the attempt is left. What the user sees meanwhile is
# logged and shot, not checked here.

# attempt_over: no marker and no pppd or chat left; notes an address on
# ppp0 seen on the way.
attempt_over() {
    ip -4 addr show ppp0 2>/dev/null | grep -q inet && addressed=1
    [ ! -e /var/run/ppp0.pid ] && no_dialer_left >/dev/null
}

addressed=
isp_start || return 1
seed "$dialup" "so $password"
app_start
connect || return 1
wait_for 60 "pppd starts (its start in the system log)" \
    syslog_has 'pppd\[[0-9]+\]: pppd [0-9.]+ started' || return 1
wait_for --program-may-end 120 "pppd gives up" attempt_over || return 1
info "wrong password: pppd gave up $(elapsed "$connect_at" "$waited_at") s after Connect"
check "ppp0 never got an address" [ -z "$addressed" ]
check "pppd logged no local IP address" syslog_lacks 'local  IP address'
shot "$scenario-1-after"
if app_running; then
    info "the program still runs"
else
    app_reap
    info "the program ended with status $app_status"
fi
tail -n +"$((syslog_mark + 1))" "$out/syslog" | grep 'pppd\['
