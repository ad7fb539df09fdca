# line-colour: after CONNECT a login server whose prompts are in colour and
# end in CR LF ("ESC[1;32mlogin:ESC[0m" CR LF, the same for "Password:"),
# then PPP. Checked: the call connects; the dial log says the login name
# and the password went out once each, with no wake-up carriage return
# before them, the password never in clear.
isp_start login=colour || return 1
seed
app_start
connect || return 1
marker_and_window 40 || return 1
info "Connect to the connected window $(elapsed "$connect_at" "$waited_at") s"
pass "prompts in colour, each followed by CR LF: connected"
check "the login name went out once" [ "$(grep -c '^sent the login name$' /run/dialvane-dial.log)" = 1 ]
check "the password went out once" [ "$(grep -c '^sent password$' /run/dialvane-dial.log)" = 1 ]
check "no wake-up carriage return" sh -c '! grep -q "^sent a carriage return$" /run/dialvane-dial.log'
check "the prompts are in the dial log without their colour" grep -qx 'received "login:"' /run/dialvane-dial.log
check "the dial log holds no password" sh -c '! grep -qF -e "$1" /run/dialvane-dial.log' sh "$password"
