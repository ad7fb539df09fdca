# line-timing: Connect to the connected window, in one boot, for three
# ISPs: the written-order login server (isp.chat: login:, Userid:, login:,
# Password:, Userid:, Password?, then "ppp"), a usual one ("login: " and
# "Password: " once each, then PPP at once) and one that starts PPP at once
# and asks for PAP. Checked: each connects, and the usual and the PAP ISP
# take at most 1.25 times as long as the written-order one.
timed_connect() {
    isp_start "$@" || return 1
    seed
    app_start
    connect || return 1
    marker_and_window 40 || return 1
    took=$(elapsed "$connect_at" "$waited_at")
    info "$*: Connect to the connected window $took s"
    app_kill
    isp_stop
    for p in $(dialer_processes); do kill "$p" 2>/dev/null; done
    wait_until --program-may-end 10 no_dialer_left
    rm -f /run/ppp0.pid
}
timed_connect login=prompts || return 1
written=$took
timed_connect login=usual || return 1
usual=$took
timed_connect login=none auth=pap || return 1
pap=$took
within() { awk "BEGIN { exit !($1 <= 1.25 * $written) }"; }
info "ratio to the written-order ISP: usual $(echo "$usual $written" | awk '{ printf "%.2f", $1 / $2 }'), PAP $(echo "$pap $written" | awk '{ printf "%.2f", $1 / $2 }')"
check "the usual login server connects within 1.25 times the written-order one ($usual s, $written s)" within "$usual"
check "the PAP ISP connects within 1.25 times the written-order one ($pap s, $written s)" within "$pap"
