# chap: an ISP that starts PPP at once and asks for the account with CHAP
# (the real pppd with require-chap; its login prompts never come). The login
# name has blanks, both quotes and a backslash: pppd must read it from the
# options file and the secrets file as typed. Checked: the whole road to the
# connected window and a name resolved over the link, and the password in
# no process's arguments, no log and no file open to others.

user='chap "u" \ser'\''s'
password='ch "a" \p'
isp_start login=none auth=chap || return 1
seed
app_start
connect || return 1
authenticated_road CHAP
