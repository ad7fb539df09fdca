#!/bin/sh
# isp.sh: the ISP's side of the line, started by isp_start (lib.sh) in its
# own network and mount namespace, with its own empty /etc/ppp and /run
# (a pppd always reads /etc/ppp/options, and its ppp0 and pid files must
# not meet the program's). The settings come in the environment:
#   ISP_MODEM   connect, busy, no-carrier, or one of the kinds below: the
#               modem's answer to "ATDT" with the right number (ISP_PHONE)
#   ISP_LOGIN   usual: after CONNECT a login server asks "login: " and
#               "Password: " once each, and a wrong account gets "Login
#               incorrect" and the prompt again; banner: the same after a
#               banner that names both fields, with "Username: "; colour:
#               as usual, but each prompt in colour (ESC[1;32m ... ESC[0m)
#               and followed by CR LF, as "login:" CR LF; passive:
#               no prompt, and the ISP's pppd waits silent for the caller's
#               first PPP frame; none: the ISP's pppd starts at once. A
#               banner or passive ISP that hears the password where it does
#               not belong ends the call (its chat aborts).
#   ISP_AUTH    none, pap or chap: what the ISP's pppd requires
#   ISP_USER, ISP_PASSWORD   the account the ISP accepts
#   ISP_ADDRESS, ISP_CLIENT  the link's two addresses
#   ISP_NAME, ISP_ANSWER     the test name dnsmasq answers, and its address
#   ISP_DNS     none, or ms: the ISP gives its own address as the name
#               server in IPCP (ms-dns)
#   ISP_SOURCE, ISP_OUT      the checkout and the output folder
set -eu
mount -t tmpfs tmpfs /etc/ppp
mount -t tmpfs tmpfs /run
ip link set lo up


# The modem: "AT" gets OK (the dial script checks the modem first), then
# exactly "ATDT" and the number gets its answer. The login prompt goes out
# together with CONNECT, so the first answer comes at once.
#   no-dialtone   NO DIALTONE to the dial
#   ringing       OK to "AT", then no answer at all to the dial: the far
#                 end rings on, and the dial script waits for CONNECT
#   error         ERROR to the initialisation string ATX3
#   connect-silent  CONNECT, then nothing: what comes down the line is
#                 recorded in $ISP_OUT/heard (for 25 s), when CONNECT
#                 went out in $ISP_OUT/connect-sent
#   connect-no-carrier  CONNECT, then NO CARRIER a second later
#   connect-hangup  CONNECT, then $ISP_OUT/isp-connected appears and the
#                 scenario closes the line
#   busy-then-connect  BUSY to the first dial (when it went out in
#                 $ISP_OUT/busy-sent), then as connect: the ISP's pppd
#                 waits for the second
if [ "$ISP_MODEM" = busy-then-connect ]; then
    printf 'TIMEOUT 40\n"AT\\r"\t"\\r\\nOK\\r\\n\\c"\n"ATDT%s\\r"\t"\\r\\nBUSY\\r\\n\\c"\n' \
        "$ISP_PHONE" >/etc/ppp/isp-busy.chat
    exec 3<>/dev/isp-line
    chat -v -f /etc/ppp/isp-busy.chat <&3 >&3 || echo "isp: chat ended with status $?" >&2
    read -r up _ </proc/uptime && echo "$up" >"$ISP_OUT/busy-sent"
    exec 3<&-
    ISP_MODEM=connect
fi
login_prompt=
password_prompt='Password: '
case $ISP_LOGIN in
    usual) login_prompt='login: ' ;;
    banner) login_prompt='Welcome to ExampleNet. Use your username and password.\r\nUsername: ' ;;
    colour)
        login_prompt='\033[1;32mlogin:\033[0m\r\n'
        password_prompt='\033[1;32mPassword:\033[0m\r\n'
        ;;
    passive | none) ;;
    *) echo "isp: unknown login server $ISP_LOGIN" >&2; exit 2 ;;
esac
case $ISP_MODEM in
    connect) answer="CONNECT 38400\r\n$login_prompt\c" ;;
    connect-silent | connect-hangup) answer='CONNECT 38400\r\n\c' ;;
    connect-no-carrier) answer='CONNECT 38400\r\n\dNO CARRIER\r\n\c' ;;
    busy) answer='BUSY\r\n\c' ;;
    no-carrier) answer='NO CARRIER\r\n\c' ;;
    no-dialtone) answer='NO DIALTONE\r\n\c' ;;
    error | ringing) answer= ;;
    *) echo "isp: unknown modem answer $ISP_MODEM" >&2; exit 2 ;;
esac
printf 'TIMEOUT 40\n"AT\\r"\t"\\r\\nOK\\r\\n\\c"\n' >/etc/ppp/isp.chat
if [ "$ISP_MODEM" = error ]; then
    printf '"ATX3\\r"\t"\\r\\nERROR\\r\\n\\c"\n' >>/etc/ppp/isp.chat
elif [ "$ISP_MODEM" = ringing ]; then
    printf '"ATDT%s\\r"\t"\\c"\n' "$ISP_PHONE" >>/etc/ppp/isp.chat
else
    printf '"ATDT%s\\r"\t"\\r\\n%s"\n' "$ISP_PHONE" "$answer" >>/etc/ppp/isp.chat
fi
case $ISP_MODEM in connect) ;; *)
    # No PPP: the modem answers, then the line stays open (a closed end
    # would end socat and drop the carrier).
    exec 3<>/dev/isp-line
    chat -v -f /etc/ppp/isp.chat <&3 >&3 || echo "isp: chat ended with status $?" >&2
    case $ISP_MODEM in
        connect-silent)
            # When CONNECT went out, on the guest's clock.
            read -r up _ </proc/uptime && echo "$up" >"$ISP_OUT/connect-sent"
            timeout 25 cat <&3 >"$ISP_OUT/heard" ;;
        connect-hangup) touch "$ISP_OUT/isp-connected" ;;
    esac
    exec sleep 3600
    ;;
esac
# chat_text VALUE: VALUE inside a chat script's double quotes.
chat_text() { printf '%s' "$1" | sed 's/[\\"]/\\&/g'; }
# A usual login server asks "login: " and "Password: " once each, then
# starts PPP. The password is matched from the carriage return that ends
# the login name on: a wrong one that ends in the right one is refused
# too, 10 s later, with "Login incorrect" and the prompt again.
case $ISP_LOGIN in usual | banner | colour)
    printf '"%s"\t"\\r\\n%s\\c"\nTIMEOUT 10\n' "$(chat_text "$ISP_USER")" "$password_prompt" \
        >>/etc/ppp/isp.chat
    printf '"\\r%s\\r-\\r\\nLogin incorrect\\r\\n\\r\\nlogin: \\c-@never@"\t"\\c"\n' \
        "$(chat_text "$ISP_PASSWORD")" >>/etc/ppp/isp.chat
    ;;
esac
# After the password (banner) or CONNECT (passive), the password heard
# (again) ends the call. The banner ISP then starts PPP 2 s later; the
# passive one waits for the caller's first frame (its flag byte, "~"), and
# its pppd stays silent until it has heard one.
case $ISP_LOGIN in
    banner) printf 'ABORT\t"%s"\nTIMEOUT 2\n"@never@-\\c"\t"\\c"\n' \
        "$(chat_text "$ISP_PASSWORD")" >>/etc/ppp/isp.chat ;;
    passive) printf 'ABORT\t"%s"\nABORT\t"%s"\nTIMEOUT 30\n"~"\t"\\c"\n' \
        "$(chat_text "$ISP_PASSWORD")" "$(chat_text "$ISP_USER")" >>/etc/ppp/isp.chat ;;
esac
silent=
if [ "$ISP_LOGIN" = passive ]; then silent=silent; fi

case $ISP_AUTH in
    none) auth=noauth ;;
    pap | chap)
        auth="require-$ISP_AUTH"
        # In double quotes, a backslash before each backslash and double
        # quote: the account as pppd reads it.
        word() { printf '"%s"' "$(printf '%s' "$1" | sed 's/[\\"]/\\&/g')"; }
        printf '%s * %s *\n' "$(word "$ISP_USER")" "$(word "$ISP_PASSWORD")" \
            >"/etc/ppp/$ISP_AUTH-secrets"
        chmod 0600 "/etc/ppp/$ISP_AUTH-secrets"
        ;;
    *) echo "isp: unknown authentication $ISP_AUTH" >&2; exit 2 ;;
esac

# The DNS server starts on the link address once the link is up.
cat >/etc/ppp/ip-up <<IPUP
#!/bin/sh
exec dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --user=root \\
    --pid-file=/run/dnsmasq.pid --bind-interfaces --listen-address="\$4" \\
    --address="/$ISP_NAME/$ISP_ANSWER" --log-queries --log-facility="$ISP_OUT/dnsmasq.log"
IPUP
chmod 0755 /etc/ppp/ip-up
# An ISP that starts PPP at once sends its LCP request at once, as real
# ones do; the dial script takes it as the sign that PPP has begun.
dns=
[ "${ISP_DNS:-none}" = ms ] && dns="ms-dns $ISP_ADDRESS"
# shellcheck disable=SC2086
exec pppd /dev/isp-line 38400 nodetach $auth $dns $silent local nocrtscts name isp \
    "$ISP_ADDRESS:$ISP_CLIENT" connect "chat -v -f /etc/ppp/isp.chat" \
    lcp-echo-interval 0 linkname isp
