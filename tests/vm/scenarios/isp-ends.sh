# isp-ends: the link is up, then the ISP ends it (its pppd, stopped, sends an
# LCP Terminate-Request). Checked: the program ends by itself and says the
# ISP ended the link, how long it was up and the bytes (pppd's totals).
link_up || return 1
wait_for 30 "the link gets its addresses" link_addressed || return 1
for p in $(isp_processes); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = pppd ] && kill "$p"
done
ended_from=$(now)
if app_wait 30; then
    info "the program ended $(elapsed "$ended_from" "$waited_at") s after the ISP's pppd was stopped"
    check "the reason on standard error, with the time connected and the bytes" \
        grep -qE '^dialvane: the ISP ended the link; connected 0:[0-9]{2}:[0-9]{2}, sent [0-9]+ B, received [0-9]+ B$' "$app_log"
    check "pppd logged the peer's goodbye" syslog_has 'LCP terminated by peer'
else
    failed "the program did not end within 30 s"
    program_last_lines
fi
