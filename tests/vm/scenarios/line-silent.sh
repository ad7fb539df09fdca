# line-silent: CONNECT, then the line says nothing (a wrong number answered
# by some other modem, an ISP that waits). Checked: "no login prompt" within
# 20 s of Connect, and the far end heard neither the login name nor the
# password (what it heard is in /vmout/heard).
rm -f "$out/heard"
isp_start modem=connect-silent || return 1
seed
app_start
connect || return 1
reason_told "the ISP sent no login prompt after the modem connected"
check "told within 20 s of Connect" awk "BEGIN { exit !($told_at - $connect_at <= 20) }"
info "the far end heard after CONNECT (bytes): $(od -An -tx1 "$out/heard" 2>/dev/null | tr -s ' \n' ' ')"
password_forms
check "the far end never heard the password" sh -c '! grep -qF -e "$1" "$2"' sh "$form1" "$out/heard"
check "the far end never heard the login name" sh -c '! grep -qF -e "$1" "$2"' sh "$user" "$out/heard"
