#!/bin/sh
# fetch.sh FOLDER
# Fetches what the emulated machine needs into FOLDER, without installing
# anything and without touching the machine's apt set-up:
#   kernel/       Debian's kernel (the package linux-image-amd64 names):
#                 boot/vmlinuz-* and the few module folders the guest loads
#   busybox/      busybox-static, the guest's first program
#   ppp-trixie/   Debian 13's ppp (pppd 2.5 and chat), through a private
#                 sources list with private state and cache folders
# Each piece records the package and version it came from in its file
# "version". The kernel and busybox are fetched again when the machine's
# package lists name another version than the one recorded (a new kernel
# ABI, say); Debian 13's ppp is kept until its folder is deleted.
# When a download fails, the machine's package lists are refreshed once
# (apt-get update) and the download is tried again: Debian's archive keeps
# only the newest kernel. Fails, saying what is missing, when a piece
# cannot be had.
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

# candidate PACKAGE [APT-OPTION...]: the version apt would fetch.
candidate() {
    pkg=$1
    shift
    apt-cache "$@" policy "$pkg" 2>/dev/null | awk '/Candidate:/ { print $2; exit }'
}

# kernel_package: the versioned kernel package linux-image-amd64 names.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

# download PACKAGE DEST [APT-OPTION...]: apt-get download into DEST/debs;
# prints the .deb's path; status 1 (with the log in DEST/download.log) when
# it fails.
download() {
    pkg=$1
    dest=$2
    shift 2
    mkdir -p "$dest/debs"
    rm -f "$dest/debs/"*.deb
    # apt drops to the _apt user for downloads when it can: let it write.
    chmod 0777 "$dest/debs"
    (cd "$dest/debs" && apt-get -q "$@" download "$pkg") >"$dest/download.log" 2>&1 ||
        return 1
    deb=$(ls "$dest/debs/"*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || return 1
    echo "$deb"
}

refreshed=
# refresh: the machine's package lists, once per run.
refresh() {
    [ -z "$refreshed" ] || return 1
    refreshed=1
    echo "fetch: refreshing the package lists (apt-get update) and trying again" >&2
    apt-get -q update >"$top/update.log" 2>&1 ||
        echo "fetch: apt-get update failed (see $top/update.log)" >&2
    return 0
}

# fetch_piece NAME PACKAGE-COMMAND UNPACK-COMMAND: fetches the package that
# PACKAGE-COMMAND names into NAME.new, unpacks it with UNPACK-COMMAND DEB
# DEST, and puts it in place of NAME, unless NAME already holds that
# version. Refreshes the lists and tries again once when the download fails.
fetch_piece() {
    name=$1
    while :; do
        pkg=$($2)
        [ -n "$pkg" ] || fail "apt-cache names no package for $name (run apt-get update)"
        version="$pkg $(candidate "$pkg")"
        if [ -e "$top/$name/.done" ] && [ "$(cat "$top/$name/version" 2>/dev/null)" = "$version" ]; then
            return 0
        fi
        new=$top/$name.new
        rm -rf "$new"
        mkdir -p "$new"
        if deb=$(download "$pkg" "$new"); then
            break
        fi
        refresh && continue
        if [ -e "$top/$name/.done" ]; then
            echo "fetch: $pkg could not be downloaded (see $new/download.log); keeping $name/ from $(cat "$top/$name/version" 2>/dev/null || echo "an unknown version")" >&2
            return 0
        fi
        fail "apt-get download $pkg failed, also after refreshing the package lists (see $new/download.log)"
    done
    echo "fetch: $name: $version" >&2
    $3 "$deb" "$new" || fail "unpacking $deb failed"
    rm -rf "$new/debs"
    echo "$version" >"$new/version"
    touch "$new/.done"
    rm -rf "${top:?}/$name"
    mv "$new" "$top/$name"
}

# The kernel: only vmlinuz and the module folders the guest needs.
unpack_kernel() {
    dpkg-deb --fsys-tarfile "$1" | tar -x -C "$2" --wildcards \
        './boot/vmlinuz-*' \
        './lib/modules/*/kernel/net/9p' \
        './lib/modules/*/kernel/fs/9p' \
        './lib/modules/*/kernel/fs/netfs' \
        './lib/modules/*/kernel/fs/fscache' \
        './lib/modules/*/kernel/fs/overlayfs' \
        './lib/modules/*/kernel/drivers/virtio' \
        './lib/modules/*/kernel/drivers/net/slip' \
        './lib/modules/*/kernel/drivers/net/ppp'
}

busybox_package() { echo busybox-static; }
unpack_busybox() {
    dpkg-deb -x "$1" "$2/root" && [ -x "$2/root/bin/busybox" ]
}

fetch_piece kernel kernel_package unpack_kernel
fetch_piece busybox busybox_package unpack_busybox

# Debian 13's ppp through a private apt state: the machine's own sources,
# lists and caches stay as they are. The archive's keyring is named.
if [ ! -e "$top/ppp-trixie/.done" ]; then
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -r "$keyring" ] || fail "$keyring is missing (the package debian-archive-keyring has it)"
    rm -rf "$top/ppp-trixie"
    apt=$top/ppp-trixie/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    echo "deb [signed-by=$keyring] $(mirror) trixie main" >"$apt/sources.list"
    : >"$apt/status"
    set -- -o "Dir::Etc::SourceList=$apt/sources.list" \
        -o "Dir::Etc::SourceParts=/nonexistent" \
        -o "Dir::State=$apt" -o "Dir::State::Lists=$apt/lists" \
        -o "Dir::State::status=$apt/status" -o "Dir::Cache=$apt/cache" \
        -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root"
    apt-get -q "$@" update >"$top/ppp-trixie/update.log" 2>&1 ||
        fail "apt-get update for the trixie suite failed (see $top/ppp-trixie/update.log)"
    version="ppp $(candidate ppp "$@")"
    deb=$(download ppp "$top/ppp-trixie" "$@") ||
        fail "apt-get download ppp (trixie) failed (see $top/ppp-trixie/download.log)"
    echo "fetch: ppp-trixie: $version" >&2
    dpkg-deb -x "$deb" "$top/ppp-trixie/root" || fail "unpacking $deb failed"
    [ -x "$top/ppp-trixie/root/usr/sbin/pppd" ] || fail "the trixie ppp package holds no usr/sbin/pppd"
    rm -rf "$apt" "$top/ppp-trixie/debs"
    echo "$version" >"$top/ppp-trixie/version"
    touch "$top/ppp-trixie/.done"
fi
