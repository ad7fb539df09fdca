# uplink: the machine has another uplink (a default route through lo stands
# for the Wi-Fi) and /etc/resolv.conf is a link to systemd-resolved's stub;
# the ISP gives its name server in IPCP (ms-dns), which answers the test
# name and is reachable only over the link. The name-server list is empty.
# Checked, for a Disconnect and then for the ISP ending the link in a new
# start with nothing typed: while connected the default route is ppp0's,
# the resolver file lists the ISP's server and the name resolves through
# it, Debian's usepeerdns hooks write nothing; after the call the link, the
# stub, the options file and the default route are exactly as before, and
# the end line gives the time and bytes. Daemon folder: $dialup
# (uplink-trixie sets Debian 13's).

resolved_stub
ip route add default dev lo
route_before=$(ip route show default)

# state: the default route and the resolver, for the closing note.
state() {
    info "$1: default route: $(ip route show default | tr '\n' ';'); /etc/resolv.conf: $(
        if [ -L /etc/resolv.conf ]; then echo "link to $(readlink /etc/resolv.conf)"; else echo "file"; fi
    ): $(grep -h '^nameserver' /etc/resolv.conf 2>/dev/null | tr '\n' ';')"
}

# no_hook_backup: no backup of Debian's usepeerdns hooks, beside the
# resolver file or beside the stub.
no_hook_backup() {
    for f in /etc/resolv.conf.pppd-backup.* "$stub".pppd-backup.*; do
        [ -e "$f" ] && { note "found $f"; return 1; }
    done
    return 0
}

# machine_as_before: the link, the stub, the options file and the default
# route as they were before the call, and no backup of Debian's hooks.
machine_as_before() {
    [ "$(readlink /etc/resolv.conf)" = ../run/systemd/resolve/stub-resolv.conf ] &&
        cmp -s "$stub" /run/stub-before &&
        cmp -s /etc/ppp/options /run/options-before &&
        [ "$(ip route show default)" = "$route_before" ] &&
        no_hook_backup
}

# program_resolver: the resolver file holds exactly what the program
# writes: no domain, the ISP's server once.
program_resolver() {
    printf 'domain \nsearch \nnameserver %s\n' "$isp_address" | cmp -s - /etc/resolv.conf
}

# call ROUND: the ISP, the program, Return, the link; sets connected.
call() {
    isp_start dns=ms || return 1
    rm -f /etc/resolv.conf
    ln -s ../run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
    cp /etc/ppp/options /run/options-before
    state "$1, before the call"
    app_start
    wait_window main 60 "the main window appears" '^dialvane$' || return 1
    xdo windowfocus --sync "$main"
    connect_at=$(now)
    xdo key Return
    marker_and_window 30 || return 1
    wait_for 30 "the link gets its addresses" link_addressed || return 1
    state "$1, connected"
    check "$1: the default route is the link's, the other uplink's is gone (replacedefaultroute)" \
        sh -c 'ip route show default | grep -q " dev ppp0" && ! ip route show default | grep -q " dev lo"'
    check "$1: the options file asks for the ISP's name servers and keeps Debian's hooks out" \
        sh -c 'grep -qx usepeerdns /etc/ppp/options && grep -qx "unset USEPEERDNS" /etc/ppp/options'
    check "$1: pppd got the ISP's name server" grep -qx "nameserver $isp_address" /etc/ppp/resolv.conf
    check "$1: traffic for the wider network goes over ppp0" \
        sh -c 'ip route get 192.0.2.1 | grep -q " dev ppp0 "'
    check "$1: the resolver file lists the ISP's name server" \
        grep -qx "nameserver $isp_address" /etc/resolv.conf
    wait_until 15 resolves
    check "$1: $test_name resolves through the ISP's name server" resolves
    check "$1: the ISP's dnsmasq answered over the link" \
        grep -q "query.*$test_name from $client_address" "$out/dnsmasq.log"
    # pppd's ip-up scripts have had their time (they run as the address is
    # set; the emulated machine is slow).
    sleep 3
    check "$1: Debian's usepeerdns hooks wrote nothing (the resolver file is the program's, the stub as it was, no backup)" \
        hooks_stayed_out
}

hooks_stayed_out() {
    program_resolver && cmp -s "$stub" /run/stub-before && no_hook_backup
}

# after ROUND WORDS: the program has ended with the end line WORDS and the
# machine is as before the call.
after() {
    check "$1: the end line gives the time connected and the bytes" \
        grep -qE "^dialvane: $2; connected 0:[0-9]{2}:[0-9]{2}, sent [0-9.]+ k?B, received [0-9.]+ k?B\$" "$app_log"
    info "$1: $(tail -n 1 "$app_log")"
    wait_until --program-may-end 10 no_dialer_left
    state "$1, after the call"
    check "$1: the link, the stub, the options file and the default route are as before" machine_as_before
}

seed "$dialup"
# The last Connect's values, with no domain and no name server: the ISP's.
mkdir -p /var/lib/dialvane
printf 'domain \nsearch \n' >/var/lib/dialvane/resolv.conf.last
cp /etc/ppp/options /var/lib/dialvane/options.last
# The machine's own options file, Debian's in short: every other pppd of
# the machine reads it.
printf '# /etc/ppp/options\nasyncmap 0\nauth\ncrtscts\nlock\nhide-password\nmodem\nlcp-echo-interval 30\nlcp-echo-failure 4\nnoipx\n' \
    >/etc/ppp/options

call "Disconnect" || return 1
shot "$scenario-connected" "$connected"
xdo mousemove --window "$connected" 157 60 click 1
if app_wait 15; then
    check "Disconnect: the program ends with status 0" [ "$app_status" = 0 ]
else
    failed "Disconnect: the program still runs after 15 s"
    program_last_lines
fi
after "Disconnect" disconnected
isp_stop

# A new start, nothing typed: the same values; the ISP ends the link.
call "ISP ends" || return 1
for p in $(isp_processes); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = pppd ] && kill "$p"
done
if app_wait 30; then
    after "ISP ends" "the ISP ended the link"
else
    failed "ISP ends: the program did not end within 30 s"
    program_last_lines
fi
ip route del default dev lo
