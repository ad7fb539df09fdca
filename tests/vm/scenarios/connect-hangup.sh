# connect-hangup: CONNECT, then the line closes (socat ends: a hang-up to
# whatever holds the terminal). Checked: a lost line after the connection.
rm -f "$out/isp-connected"
isp_start modem=connect-hangup || return 1
seed
app_start
connect || return 1
wait_for 60 "the modem answered CONNECT" test -e "$out/isp-connected" || return 1
kill "$socat_pid"
reason_told "the line hung up after the modem connected"
