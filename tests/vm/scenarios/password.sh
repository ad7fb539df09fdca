# password: a wrong password (one that ends in the right one, which the ISP
# must refuse too). The ISP's login server falls silent after it, and the
# line is hung up when the ISP's pppd gives up. Checked: the user is told
# to check the login name and password (the interface and the marker came,
# never an address) within 10 s of pppd's end, no connected window
# appeared, and nothing of the attempt is left.
isp_start || return 1
seed "$dialup" "so $password"
app_start
connect || return 1
wait_for 60 "pppd starts (its start in the system log)" \
    syslog_has 'pppd\[[0-9]+\]: pppd [0-9.]+ started' || return 1
reason_told "the ISP did not start PPP after the login: check the login name and password"
check "pppd logged no local IP address" syslog_lacks 'local  IP address'
tail -n +"$((syslog_mark + 1))" "$out/syslog" | grep 'pppd\['
# chat sent the password (masked in the dial log as ??????).
check "the dial log shows the password masked" grep -qF 'send (??????)' /run/dialvane-dial.log
# (The ISP's own chat logs the password it expects: the system log is no
# place to look here. The program's chat logs to the dial log alone.)
check "the dial log and the program's output hold no password" \
    sh -c '! grep -qF -e "$1" /run/dialvane-dial.log "$2"' sh "$password" "$app_log"
check "under /etc and /run the password is only in root's files" password_only_in_root_files
