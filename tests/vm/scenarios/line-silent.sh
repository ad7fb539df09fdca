# line-silent: CONNECT, then the line says nothing, and nothing answers PPP
# either (a wrong number answered by some other modem, an ISP that is
# gone). The dial script leaves PPP to pppd, whose LCP request goes
# unanswered. Checked: "neither a login prompt nor PPP" before the call's
# 60 s time-out, and the far end heard neither the login name nor the
# password (what it heard is in /vmout/heard).
rm -f "$out/heard" "$out/connect-sent"
isp_start modem=connect-silent || return 1
seed
app_start
connect || return 1
reason_told "after CONNECT neither a login prompt nor PPP came"
connect_sent=$(cat "$out/connect-sent" 2>/dev/null || echo "$connect_at")
info "told $(awk "BEGIN { printf \"%.1f\", $told_at - $connect_sent }") s after CONNECT"
check "told before the 60 s time-out" awk "BEGIN { exit !($told_at - $connect_at < 60) }"
info "the far end heard after CONNECT (bytes, first 64): $(head -c 64 "$out/heard" 2>/dev/null | od -An -tx1 | tr -s ' \n' ' ')"
password_forms
check "the far end never heard the password" sh -c '! grep -qF -e "$1" "$2"' sh "$form1" "$out/heard"
check "the far end never heard the login name" sh -c '! grep -qF -e "$1" "$2"' sh "$user" "$out/heard"
