# pap: an ISP that starts PPP at once and asks for the account with PAP
# (the real pppd with require-pap; its login prompts never come). The login
# name is guest, for which the ppp package's pap-secrets has a line of its
# own naming a server; the password has a blank, both quotes, a backslash
# and a dollar sign. Checked: the whole road to the connected window and a
# name resolved over the link, the machine's other secrets lines kept, and
# the password in no process's arguments, no log and no file open to
# others.

user=guest
password='it'\''s "a" \pass $word'
isp_start login=none auth=pap || return 1
seed
# The machine's secrets: the ppp package's lines for guest and for any
# client, and the line of some other account.
machine_lines='*	hostname	""	*
guest	hostname	"*"	-
"other"	*	"other secret"'
printf '%s\n' "$machine_lines" >/etc/ppp/pap-secrets
chmod 0600 /etc/ppp/pap-secrets
app_start
connect || return 1
authenticated_road PAP
check "pap-secrets keeps the machine's lines, and is root's alone" sh -c '
    [ "$(stat -c "%a %U" /etc/ppp/pap-secrets)" = "600 root" ] &&
    [ "$(head -n 3 /etc/ppp/pap-secrets)" = "$1" ]' x "$machine_lines"
