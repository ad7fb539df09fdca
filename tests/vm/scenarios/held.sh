# held: another program has the device open (as ModemManager does with a new
# port). Checked: pppd is never started, the reason names the program.
isp_start || return 1
seed
sleep 600 <>/dev/cua1 &
holder=$!
app_start
connect || return 1
reason_told "the serial device /dev/cua1 is in use by sleep (pid $holder)" --no-pppd
check "pppd was never started" syslog_lacks 'pppd\[[0-9]+\]: pppd [0-9.]+ started'
kill "$holder"
