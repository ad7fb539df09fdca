# pap-refused: the PAP ISP refuses a wrong password (one that ends in the
# right one). Checked: pppd says the ISP refused PAP and ends, ppp0 never
# gets an address, nothing of the attempt is left, and the program names
# the refusal.

pap_attempt_over() { [ ! -e /var/run/ppp0.pid ] && no_dialer_left >/dev/null; }

isp_start login=none auth=pap || return 1
seed "$dialup" "not $password"
app_start
connect || return 1
wait_for --program-may-end 60 "pppd says PAP was refused" \
    syslog_has 'pppd\[[0-9]+\]: PAP authentication failed' || return 1
info "PAP refused: pppd said so $(elapsed "$connect_at" "$waited_at") s after Connect"
wait_for --program-may-end 30 "pppd ends" pap_attempt_over
check "ppp0 never got an address" syslog_lacks 'local  IP address'
refusal="the ISP refused the login name or password (PAP)"
wait_for 20 "the program says: $refusal" grep -qF "dialvane: $refusal" "$app_log" &&
    pass "the program says: $refusal"
info "PAP refused: named $(elapsed "$connect_at" "$waited_at") s after Connect"
shot "$scenario-after"
