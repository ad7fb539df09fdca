# uplink-trixie: the other uplink's road (uplink.sh) with Debian 13's pppd 2.5.
dialup=/opt/dialup-trixie
. "$here/scenarios/uplink.sh"
check "the links were made by pppd 2.5 (its start in the system log)" \
    syslog_has 'pppd\[[0-9]+\]: pppd 2\.5\.[0-9]+ started'
