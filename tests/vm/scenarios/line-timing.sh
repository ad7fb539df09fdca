# line-timing: Connect to the connected window, in one boot, for a usual
# login server ("login: " and "Password: " once each, then PPP at once) and
# an ISP that starts PPP at once and asks for PAP. Checked: each connects
# (well within the call's 60 s); the times are figures, printed.
timed_connect() {
    isp_start "$@" || return 1
    seed
    app_start
    connect || return 1
    marker_and_window 40 || return 1
    took=$(elapsed "$connect_at" "$waited_at")
    info "$*: Connect to the connected window $took s"
    pass "$*: connected"
    app_kill
    isp_stop
    for p in $(dialer_processes); do kill "$p" 2>/dev/null; done
    wait_until --program-may-end 10 no_dialer_left
    rm -f /run/ppp0.pid
}
timed_connect login=usual || return 1
timed_connect login=none auth=pap || return 1
