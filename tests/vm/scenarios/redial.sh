# redial: the modem answers BUSY to the first dial command and CONNECT to
# the second; the program redials by itself (redialAttempts 2, redialDelay
# 3). Checked: the call connects, the progress dialog showed the pause's
# words (it is wider than the attempt's; screenshot), and no process of the
# first attempt was left when the second began.

# Gathers into first every pppd and chat of the attempt (the dial script is
# named chat too) until the ISP has sent BUSY: after that the attempt starts
# nothing more.
first=
gather_first() {
    for p in $(dialer_processes); do
        case " $first " in *" $p "*) ;; *) first="$first $p" ;; esac
    done
    test -e "$out/busy-sent"
}

# The pause: a progress dialog wider than the attempt's.
pause_shown() {
    find_window '^working_popup$' || return 1
    eval "$(xdo getwindowgeometry --shell "$found_window")"
    [ "$WIDTH" -gt $((dialling_width + 40)) ]
}

# The second attempt's first pppd or chat, in second (with second_at); what
# of the first attempt still ran just then, in overlap. On the way, the
# pause's dialog once it shows (pause_at, and a screenshot).
second=
overlap=
pause_at=
watch_redial() {
    [ -z "$failed_at" ] && syslog_has 'pppd\[[0-9]+\]: Connect script failed' && failed_at=$(now)
    for p in $(dialer_processes); do
        case " $first " in *" $p "*) continue ;; esac
        second=$p
        second_at=$(now)
        overlap=
        for q in $first; do
            process_alive "$q" && overlap="$overlap $q"
        done
        return 0
    done
    if [ -z "$pause_at" ] && pause_shown; then
        pause_at=$(now)
        pause_width=$WIDTH
        shot "$scenario-pause" "$found_window"
        if window_gone '^timeout_message_popup$'; then failure_in_pause=0; else failure_in_pause=1; fi
    fi
    return 1
}

rm -f "$out/busy-sent"
isp_start modem=busy-then-connect || return 1
seed
app_start -xrm 'Dialvane*redialAttempts: 2' -xrm 'Dialvane*redialDelay: 3'
connect || return 1
wait_window working 20 "the progress dialog appears" '^working_popup$' || return 1
eval "$(xdo getwindowgeometry --shell "$working")"
dialling_width=$WIDTH
wait_for 60 "the modem answers BUSY" gather_first || return 1
failed_at=
note "the first attempt's pppd and chat:$first"
wait_for 30 "the second attempt starts" watch_redial || return 1
if [ -n "$pause_at" ]; then
    pass "the progress dialog showed the pause (wider than the attempt's: $pause_width, $dialling_width pixels)"
    check "no failure dialog during the pause" [ "$failure_in_pause" = 0 ]
else
    failed "the progress dialog did not show the pause before the second attempt"
fi
check "no process of the first attempt was left when the second began (pid $second)" [ -z "$overlap" ] ||
    note "still running:$overlap"
marker_and_window 40 || return 1
connected_at=$waited_at
pass "the second attempt connected: the marker and the connected window"
busy_sent=$(cat "$out/busy-sent")
info "Connect to BUSY $(elapsed "$connect_at" "$busy_sent") s, ${failed_at:+to pppd's end $(elapsed "$connect_at" "$failed_at") s, }${pause_at:+to the pause shown $(elapsed "$connect_at" "$pause_at") s, }to the second attempt $(elapsed "$connect_at" "$second_at") s, to the connected window $(elapsed "$connect_at" "$connected_at") s"
check "the busy line on standard error" \
    grep -qxF "dialvane: the modem answered BUSY: the number is busy, try again later" "$app_log"
wait_until 30 link_addressed
check "ppp0 has $client_address, peer $isp_address" link_addressed
shot "$scenario-connected" "$connected"
