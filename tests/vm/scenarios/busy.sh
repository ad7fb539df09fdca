# busy: the modem answers BUSY to the dial. Checked: the user is told so
# within 10 s of pppd's end, with nothing of the attempt left.
isp_start modem=busy || return 1
seed
app_start
connect || return 1
reason_told "the modem answered BUSY: the number is busy, try again later"
