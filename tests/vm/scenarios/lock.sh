# lock: another program holds a UUCP lock on the device, and lives. Checked:
# pppd refuses (the options file asks it to honour locks) and the reason
# names the lock's owner.
isp_start || return 1
seed
sleep 600 &
owner=$!
# Until it has run sleep, the owner is a copy of this shell under its name.
wait_for 10 "the lock's owner runs sleep" runs_sleep "$owner" || return 1
printf '%10d\n' "$owner" >/var/lock/LCK..cua1
app_start
connect || return 1
reason_told "the serial device /dev/cua1 is locked by sleep (pid $owner)"
kill "$owner"
rm -f /var/lock/LCK..cua1
