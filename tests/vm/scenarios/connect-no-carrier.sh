# connect-no-carrier: CONNECT, then NO CARRIER a second later (the far end
# hung up). Checked: a lost line after the connection, not "no modem
# answered".
isp_start modem=connect-no-carrier || return 1
seed
app_start
connect || return 1
reason_told "the line hung up after the modem connected"
