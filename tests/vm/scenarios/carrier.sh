# carrier: the line (socat) ends under a running link; the program ends by
# itself once pppd has removed the marker.
link_up || return 1
wait_for 30 "the link gets its addresses" link_addressed || return 1
pass "the link is up"
kill "$socat_pid"
wait_for --program-may-end 20 "pppd removes the marker once the carrier is lost" \
    test ! -e /var/run/ppp0.pid || return 1
gone_at=$waited_at
if app_wait 10; then
    ended_at=$waited_at
    info "carrier lost: marker removed $(elapsed "$gone_at" "$ended_at") s before the program ended"
    check "the program ended by itself with status 0" [ "$app_status" = 0 ]
    # About a second (the tick's) is the figure above; the bound is the
    # wait's own 10 s, which a loaded emulated machine keeps well within.
    pass "the program ended within 10 s of the marker's removal"
else
    failed "the program did not end within 10 s of the marker's removal"
    program_last_lines
fi
wait_until --program-may-end 10 no_dialer_left
check "no pppd is left" no_dialer_left
