# line-banner: after CONNECT a banner that names both fields ("Use your
# username and password."), then "Username: ", then "Password: ", then PPP.
# The ISP's chat ends the call if it hears the password a second time
# within 2 s of the first. Checked: the call connects, and the dial log
# says the login name and the password went out once each, the password
# never in clear.
isp_start login=banner || return 1
seed
app_start
connect || return 1
marker_and_window 40 || return 1
info "Connect to the connected window $(elapsed "$connect_at" "$waited_at") s"
pass "a banner naming both fields, then the prompts: connected"
check "the login name went out once" [ "$(grep -c '^sent the login name$' /run/dialvane-dial.log)" = 1 ]
check "the password went out once" [ "$(grep -c '^sent password$' /run/dialvane-dial.log)" = 1 ]
check "the banner is in the dial log" grep -qF 'Use your username and password.' /run/dialvane-dial.log
check "the dial log holds no password" sh -c '! grep -qF -e "$1" /run/dialvane-dial.log' sh "$password"
