# password: a wrong password (one that ends in the right one, which the ISP
# must refuse too). The ISP's login server says "Login incorrect" and asks
# for the login name again. Checked: the user is told at once that the ISP
# refused the login name or password (the password having gone out once,
# never an address), no connected window appeared, and nothing of the
# attempt is left.
isp_start || return 1
seed "$dialup" "so $password"
app_start
connect || return 1
wait_for 60 "pppd starts (its start in the system log)" \
    syslog_has 'pppd\[[0-9]+\]: pppd [0-9.]+ started' || return 1
reason_told "the ISP refused the login name or password at its login prompt"
check "pppd logged no local IP address" syslog_lacks 'local  IP address'
tail -n +"$((syslog_mark + 1))" "$out/syslog" | grep 'pppd\['
check "the password went out once" [ "$(grep -c '^sent password$' /run/dialvane-dial.log)" = 1 ]
check "the refusal is in the dial log" grep -qF 'Login incorrect' /run/dialvane-dial.log
# (The ISP's own chat logs the password it expects: the system log is no
# place to look here. The program's chat logs to the dial log alone.)
check "the dial log and the program's output hold no password" \
    sh -c '! grep -qF -e "$1" /run/dialvane-dial.log "$2"' sh "$password" "$app_log"
check "under /etc and /run the password is only in root's files" password_only_in_root_files
# Details: the dial log as the user sees it (what came down the line, what
# was sent, the reason last).
xdo mousemove --window "$told" "$(($(xwininfo -id "$told" | awk '/Width:/ { print $2 }') - 40))" \
    "$(($(xwininfo -id "$told" | awk '/Height:/ { print $2 }') - 20))" click 1
if wait_window details 10 "Details shows the dial log" '^dial_log_popup$'; then
    shot "$scenario-details" "$details"
fi
