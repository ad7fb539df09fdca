# no-dialtone: the modem answers NO DIALTONE to the dial. Checked: the reason
# within 10 s of pppd's end, nothing of the attempt left.
isp_start modem=no-dialtone || return 1
seed
app_start
connect || return 1
reason_told "the modem answered NO DIALTONE: no dial tone, check the phone cable"
