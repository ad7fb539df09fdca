# cancel: Cancel while dialling. The modem answers AT, then nothing to the
# dial (the far end rings on), so the dial script waits for CONNECT; a
# modem that did not answer AT at all would end the call by itself within
# seconds, with a failure dialog over the main window. Cancel stops this
# attempt's pppd and chat and nothing else (a pppd and a chat started
# before Connect keep running), and gives the main window back.

# The attempt's pppd and chat, in attempt; true once both are there.
attempt_dialling() {
    attempt=
    names=
    for p in $(dialer_processes); do
        case " $decoy_pids " in *" $p "*) continue ;; esac
        attempt="$attempt $p"
        names="$names $(cat "/proc/$p/comm" 2>/dev/null)"
    done
    case $names in *pppd*) ;; *) return 1 ;; esac
    case $names in *chat*) ;; *) return 1 ;; esac
}

attempt_gone() {
    for p in $attempt; do
        process_alive "$p" && return 1
    done
    return 0
}

isp_start modem=ringing || return 1
seed
decoys_start || return 1
app_start
connect || return 1
wait_window working 20 "the progress dialog appears" '^working_popup$' || return 1
wait_for 20 "pppd and chat dial" attempt_dialling || return 1
# The dial script waits 50 s for CONNECT: nothing of it ends by itself in
# the next seconds.
sleep 1
attempt_dialling
note "this attempt's pppd and chat: $attempt; the decoys: $decoy_pids"
shot "$scenario-1-dialling" "$working"
eval "$(xdo getwindowgeometry --shell "$working")"
xdo mousemove --window "$working" $((WIDTH / 2)) $((HEIGHT - 26)) click 1
wait_for 10 "Cancel ends the wait (the progress dialog goes)" window_gone '^working_popup$' &&
    pass "Cancel ended the wait"
wait_for 10 "Cancel stops this attempt's pppd and chat" attempt_gone &&
    pass "Cancel stopped this attempt's pppd and chat"
check "the pppd and chat started before Connect still run" decoys_alive
check "no link marker followed" [ ! -e /var/run/ppp0.pid ]
xdo windowfocus --sync "$main"
xdo key alt+p
wait_window dialog 10 "the main window is usable again (its menu opens the configuration dialog)" \
    '^config_dialog_popup$' "$main" &&
    pass "the main window is usable again (its menu opens the configuration dialog)"
shot "$scenario-2-usable" "$main"
