# road: the whole road. Connect, the marker, the connected window and its
# clock, the negotiated link and the default route, the three files as the
# program wrote them (the seeded ones were spoiled after it read them), the
# test name through the program's resolv.conf, Disconnect through ppp-off.
# Daemon folder: $dialup (road-trixie sets Debian 13's).

isp_start || return 1
seed
app_start
shoot_main=1
connect || return 1
wait_until 20 find_window '^working_popup$' && shot "$scenario-2-progress" "$found_window"
marker_and_window 10 || return 1
info "Connect to marker $(elapsed "$connect_at" "$marker_at") s, to connected window $(elapsed "$connect_at" "$waited_at") s"
pass "the real pppd wrote /var/run/ppp0.pid and the connected window appeared"

# The address comes about a second and a half after the marker.
wait_until 30 link_addressed
ip -4 addr show ppp0
ip route
check "ppp0 has $client_address, peer $isp_address" link_addressed
check "the default route goes through ppp0" sh -c "ip route | grep -q '^default .*dev ppp0'"
check "the program wrote the three files (the seeded ones named another number, device and name server)" files_written
cat /etc/resolv.conf
# The ISP's dnsmasq starts once the ISP's side of the link is up: on a busy
# emulated machine the first lookup may come before that.
asked_at=$(now)
if wait_until 15 resolves; then
    info "the test name resolved $(elapsed "$asked_at") s after the first lookup"
fi
check "$test_name resolves to $test_answer through the program's resolv.conf" [ "$got" = "$test_answer" ]
check "the ISP's dnsmasq answered the query over the link" grep -q "query.*$test_name from $client_address" "$out/dnsmasq.log"

timeout 30 import -window "$connected" /run/tick-1.png
sleep 2
timeout 30 import -window "$connected" /run/tick-2.png
check "the connected window's clock ticks" sh -c '! cmp -s /run/tick-1.png /run/tick-2.png'
shot "$scenario-3-connected" "$connected"

# Disconnect: the program ends once ppp-off has ended the daemon.
xdo mousemove --window "$connected" 157 60 click 1
if app_wait 15; then
    check "the program ends after Disconnect, with status 0" [ "$app_status" = 0 ]
else
    failed "the program ends after Disconnect: still running after 15 s"
    program_last_lines
fi
wait_for --program-may-end 15 "ppp-off takes the link down: the marker goes" \
    test ! -e /var/run/ppp0.pid && pass "ppp-off took the link down: the marker is gone"
wait_until --program-may-end 10 no_dialer_left
check "no pppd is left" no_dialer_left
check "ppp0 is gone" sh -c '! ip link show ppp0 >/dev/null 2>&1'
