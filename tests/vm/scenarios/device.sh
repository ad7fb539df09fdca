# device: the options file names /dev/cua3, which does not exist (pppd
# would only say "unrecognized option"). Checked: pppd is never started and
# the user is told at once which device is missing. (The line alone, with
# no ISP's pppd behind it, whose start would show in the system log too.)
isp_start modem=silent || return 1
seed
sed -i 's|^/dev/cua1 |/dev/cua3 |' /etc/ppp/options
rm -f /dev/cua3
app_start
connect || return 1
reason_told "the serial device /dev/cua3 does not exist" --no-pppd
check "pppd was never started" syslog_lacks 'pppd\[[0-9]+\]: pppd [0-9.]+ started'
check "the refused call left the three files byte for byte" files_spoiled
