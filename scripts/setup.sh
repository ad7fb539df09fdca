#!/bin/sh
# Installs every Debian package that building, running and testing Dialvane
# needs. Does nothing when they are all present already.
set -eu

# The build packages of the program (keep debian/control's Build-Depends in
# step), then the Debian packaging tools, then what the tests use.
PACKAGES="
g++ cmake make pkg-config dpkg-dev
libmotif-dev libxt-dev libxpm-dev libx11-dev nettle-dev
debhelper lintian desktop-file-utils libxml2-utils polkitd pkexec dbus-daemon dbus-bin
appstream
libxtst-dev libxfixes-dev
xfonts-base xfonts-75dpi xfonts-100dpi
xvfb xdotool x11-utils x11-apps imagemagick twm
libgtest-dev
ppp socat faketime shellcheck
util-linux mount procps
systemd
qemu-system-x86 dnsmasq-base python3 iproute2
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

echo "setup: installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
