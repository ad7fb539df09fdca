# init-error: the last attempt's dial script holds the initialisation string
# ATX3, which the modem refuses with ERROR. Checked: the program read it back
# and sent it, and the reason names the initialisation string.
isp_start modem=error || return 1
seed
echo "INIT='ATX3'" >>/etc/ppp/chat
app_start
connect || return 1
reason_told "the modem answered ERROR: it refused the command, check the initialisation string"
check "the program wrote the string read back into its dial script" grep -qx "INIT='ATX3'" /etc/ppp/chat
