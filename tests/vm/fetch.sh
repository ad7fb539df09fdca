#!/bin/sh
# fetch.sh FOLDER
# Fetches what the emulated machine needs into FOLDER, without installing
# anything and without touching the machine's apt set-up:
#   kernel/       Debian's kernel (the package linux-image-amd64 names):
#                 boot/vmlinuz-* and the few module folders the guest loads
#   busybox/      busybox-static, the guest's first program
#   ppp-trixie/   Debian 13's ppp (pppd 2.5.2 and chat), through a private
#                 sources list with private state and cache folders
# Each piece is fetched once; delete its folder to fetch it again.
# Fails, saying what is missing, when a piece cannot be had.
set -eu

[ $# -eq 1 ] || { echo "fetch: usage: fetch.sh FOLDER" >&2; exit 2; }
mkdir -p "$1"
top=$(cd "$1" && pwd)

fail() {
    echo "fetch: $*" >&2
    exit 1
}

# The Debian mirror the machine already uses (for the trixie suite too).
mirror() {
    m=""
    if [ -r /etc/apt/sources.list.d/debian.sources ]; then
        m=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$m" ] && [ -r /etc/apt/sources.list ]; then
        m=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)
    fi
    echo "${m:-http://deb.debian.org/debian}"
}

# download PACKAGE DEST [APT-OPTION...]: apt-get download into DEST/debs.
download() {
    pkg=$1
    dest=$2
    shift 2
    mkdir -p "$dest/debs"
    rm -f "$dest/debs/"*.deb
    # apt drops to the _apt user for downloads when it can: let it write.
    chmod 0777 "$dest/debs"
    (cd "$dest/debs" && apt-get -q "$@" download "$pkg") >"$dest/download.log" 2>&1 ||
        fail "apt-get download $pkg failed (see $dest/download.log)"
    deb=$(ls "$dest/debs/"*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "apt-get download $pkg gave no package (see $dest/download.log)"
    echo "$deb"
}

# The kernel: only vmlinuz and the module folders the guest needs.
if [ ! -e "$top/kernel/.done" ]; then
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
    [ -n "$pkg" ] || fail "apt-cache names no kernel package for linux-image-amd64 (run apt-get update)"
    rm -rf "$top/kernel"
    mkdir -p "$top/kernel"
    deb=$(download "$pkg" "$top/kernel")
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$top/kernel" --wildcards \
        './boot/vmlinuz-*' \
        './lib/modules/*/kernel/net/9p' \
        './lib/modules/*/kernel/fs/9p' \
        './lib/modules/*/kernel/fs/netfs' \
        './lib/modules/*/kernel/fs/fscache' \
        './lib/modules/*/kernel/fs/overlayfs' \
        './lib/modules/*/kernel/drivers/virtio' \
        './lib/modules/*/kernel/drivers/net/slip' \
        './lib/modules/*/kernel/drivers/net/ppp' ||
        fail "unpacking $deb failed"
    rm -rf "$top/kernel/debs"
    touch "$top/kernel/.done"
fi

if [ ! -e "$top/busybox/.done" ]; then
    rm -rf "$top/busybox"
    mkdir -p "$top/busybox"
    deb=$(download busybox-static "$top/busybox")
    dpkg-deb -x "$deb" "$top/busybox/root" || fail "unpacking $deb failed"
    [ -x "$top/busybox/root/bin/busybox" ] || fail "busybox-static holds no bin/busybox"
    rm -rf "$top/busybox/debs"
    touch "$top/busybox/.done"
fi

# Debian 13's ppp through a private apt state: the machine's own sources,
# lists and caches stay as they are.
if [ ! -e "$top/ppp-trixie/.done" ]; then
    rm -rf "$top/ppp-trixie"
    apt=$top/ppp-trixie/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    echo "deb $(mirror) trixie main" >"$apt/sources.list"
    : >"$apt/status"
    set -- -o "Dir::Etc::SourceList=$apt/sources.list" \
        -o "Dir::Etc::SourceParts=/nonexistent" \
        -o "Dir::State=$apt" -o "Dir::State::Lists=$apt/lists" \
        -o "Dir::State::status=$apt/status" -o "Dir::Cache=$apt/cache" \
        -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root"
    apt-get -q "$@" update >"$top/ppp-trixie/update.log" 2>&1 ||
        fail "apt-get update for the trixie suite failed (see $top/ppp-trixie/update.log)"
    deb=$(download ppp "$top/ppp-trixie" "$@")
    dpkg-deb -x "$deb" "$top/ppp-trixie/root" || fail "unpacking $deb failed"
    [ -x "$top/ppp-trixie/root/usr/sbin/pppd" ] || fail "the trixie ppp package holds no usr/sbin/pppd"
    rm -rf "$apt" "$top/ppp-trixie/debs"
    touch "$top/ppp-trixie/.done"
fi
