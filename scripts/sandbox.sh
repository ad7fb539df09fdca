#!/bin/sh
# sandbox.sh COMMAND [ARG...]
# Runs COMMAND as root in a private mount namespace whose /etc and /run (and
# the further top-level folders named in DIALVANE_SANDBOX_MORE, such as
# "usr var") are overlays on throw-away folders: the command sees the machine's files and
# may change them, but every change lands in the throw-away folders, which
# are removed afterwards. Refuses to run the command when it cannot prove
# that it is inside.
set -eu

if [ "$(id -u)" -ne 0 ]; then
    exec sudo -E "$0" "$@"
fi

keep=${DIALVANE_SANDBOX_KEEP:-}
dirs="etc run ${DIALVANE_SANDBOX_MORE:-}"
tmp=$(mktemp -d /tmp/dialvane-sandbox.XXXXXX)
for d in $dirs; do
    mkdir -p "$tmp/$d" "$tmp/$d.work"
done
if [ -z "$keep" ]; then
    trap 'rm -rf "$tmp"' EXIT INT TERM
else
    echo "sandbox: changes are kept in $tmp" >&2
fi

status=0
unshare --mount --propagation private /bin/sh -eu -c '
    tmp=$1
    dirs=$2
    shift 2
    outer=$(readlink /proc/$PPID/ns/mnt)
    for d in $dirs; do
        mount -t overlay overlay \
            -o "lowerdir=/$d,upperdir=$tmp/$d,workdir=$tmp/$d.work" "/$d"
    done
    refuse() { echo "sandbox: refusing to run: $*" >&2; exit 125; }
    [ "$(readlink /proc/self/ns/mnt)" != "$outer" ] || refuse "no mount namespace of its own"
    for d in $dirs; do
        [ "$(stat -f -c %T "/$d")" = overlayfs ] || refuse "/$d is not an overlay"
        : > "/$d/.dialvane-sandbox-probe" || refuse "cannot write under /$d"
        [ -e "$tmp/$d/.dialvane-sandbox-probe" ] || refuse "writes under /$d do not land in $tmp"
        rm -f "/$d/.dialvane-sandbox-probe"
    done
    exec "$@"
' sandbox "$tmp" "$dirs" "$@" || status=$?
exit $status
