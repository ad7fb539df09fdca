# no-carrier: the modem answers NO CARRIER to the dial. Checked: the user
# is told so within 10 s of pppd's end, with nothing of the attempt left.
isp_start modem=no-carrier || return 1
seed
app_start
connect || return 1
reason_told "the modem answered NO CARRIER: no modem answered at the number"
