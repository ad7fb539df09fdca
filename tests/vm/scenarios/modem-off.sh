# modem-off: nothing answers on the line (a modem switched off, the wrong
# port). Checked: the reason, well before the call's 60 s time-out (the
# modem check is two tries of 2 s); the time is a figure, printed.
isp_start modem=silent || return 1
seed
app_start
connect || return 1
reason_told "the modem did not answer (switched off, or the wrong device?)"
check "told before the 60 s time-out" awk "BEGIN { exit !($told_at - $connect_at < 60) }"
