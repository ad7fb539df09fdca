# road-trixie: the whole road (road.sh) with Debian 13's pppd 2.5 and chat.
dialup=/opt/dialup-trixie

# pppd 2.5 reads /etc/ppp/options even for --version: it gets an empty one.
trixie_version() {
    trixie=$(unshare --mount --propagation private sh -c \
        'mount -t tmpfs tmpfs /etc/ppp && exec "$1" --version' version "$dialup/pppd" 2>&1)
    info "$dialup/pppd: $trixie"
    echo "$trixie" | grep -Eq 'version 2\.5\.[0-9]+'
}

check "Debian 13's pppd is version 2.5" trixie_version || return 1
. "$here/scenarios/road.sh"
check "the link was made by pppd 2.5 (its start in the system log)" \
    syslog_has 'pppd\[[0-9]+\]: pppd 2\.5\.[0-9]+ started'
