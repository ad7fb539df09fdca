# held: another program has the device open (as ModemManager does with a new
# port). Checked: pppd is never started, the reason names the program. (The
# line alone, with no ISP, whose pppd's start would show in the system log.)
isp_start modem=silent || return 1
seed
sleep 600 <>/dev/cua1 &
holder=$!
# Until it has run sleep, the holder is a copy of this shell under its name.
wait_for 10 "the holder runs sleep" runs_sleep "$holder" || return 1
app_start
connect || return 1
reason_told "the serial device /dev/cua1 is in use by sleep (pid $holder)" --no-pppd
check "pppd was never started" syslog_lacks 'pppd\[[0-9]+\]: pppd [0-9.]+ started'
kill "$holder"
check "the refused call left the three files byte for byte" files_spoiled
