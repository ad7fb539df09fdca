# modem-off: nothing answers on the line (a modem switched off, the wrong
# port). Checked: the reason within 10 s of Connect.
isp_start modem=silent || return 1
seed
app_start
connect || return 1
reason_told "the modem did not answer (switched off, or the wrong device?)"
check "told within 10 s of Connect" awk "BEGIN { exit !($told_at - $connect_at <= 10) }"
