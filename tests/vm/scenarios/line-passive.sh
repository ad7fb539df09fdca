# line-passive: after CONNECT the line says nothing: the ISP's pppd waits
# silent until it hears the caller's first PPP frame (as passive peers and
# some 3G sticks do). The ISP's chat ends the call if it hears the login
# name or the password first. Checked: the call connects, the dial script
# having sent one carriage return and neither the login name nor the
# password.
isp_start login=passive || return 1
seed
app_start
connect || return 1
marker_and_window 40 || return 1
info "Connect to the connected window $(elapsed "$connect_at" "$waited_at") s"
pass "a silent line, PPP left to pppd: connected"
check "the dial script found the line silent" grep -qx 'dial result silent' /run/dialvane-dial.log
check "it sent one carriage return, no login name, no password" \
    sh -c '[ "$(grep "^sent " /run/dialvane-dial.log)" = "sent a carriage return" ]'
