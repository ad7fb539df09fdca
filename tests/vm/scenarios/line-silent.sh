# line-silent: CONNECT, then the line says nothing (a wrong number answered
# by some other modem, an ISP that waits). Checked: "no login prompt" within
# 20 s of CONNECT, and the far end heard neither the login name nor the
# password (what it heard is in /vmout/heard).
rm -f "$out/heard" "$out/connect-sent"
isp_start modem=connect-silent || return 1
seed
app_start
connect || return 1
reason_told "the ISP sent no login prompt after the modem connected"
connect_sent=$(cat "$out/connect-sent" 2>/dev/null || echo "$connect_at")
info "told $(awk "BEGIN { printf \"%.1f\", $told_at - $connect_sent }") s after CONNECT"
check "told within 20 s of CONNECT" awk "BEGIN { exit !($told_at - $connect_sent <= 20) }"
info "the far end heard after CONNECT (bytes): $(od -An -tx1 "$out/heard" 2>/dev/null | tr -s ' \n' ' ')"
password_forms
check "the far end never heard the password" sh -c '! grep -qF -e "$1" "$2"' sh "$form1" "$out/heard"
check "the far end never heard the login name" sh -c '! grep -qF -e "$1" "$2"' sh "$user" "$out/heard"
