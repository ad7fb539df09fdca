#!/bin/sh
# sandbox.sh COMMAND [ARG...]
# Runs COMMAND as root in a private mount namespace whose /etc, /run, /dev
# and /var (and the further top-level folders named in DIALVANE_SANDBOX_MORE,
# such as "usr") are overlays on throw-away folders: the command sees the
# machine's files and may change them, but every change lands in the
# throw-away folders, which are removed afterwards. It also runs in a PID
# namespace of its own with its own /proc: it sees, and can signal, only the
# processes it starts itself, and they all end when it ends; and in a
# network namespace of its own, where a link's ppp0 touches nothing of the
# machine's (the display is reached through its socket file). Refuses to run
# the command when it cannot prove that it is inside.
set -eu

if [ "$(id -u)" -ne 0 ]; then
    exec sudo -E "$0" "$@"
fi

keep=${DIALVANE_SANDBOX_KEEP:-}
dirs="etc run dev var $(echo " ${DIALVANE_SANDBOX_MORE:-} " | sed 's/ var / /g')"
tmp=$(mktemp -d /tmp/dialvane-sandbox.XXXXXX)
for d in $dirs; do
    mkdir -p "$tmp/$d" "$tmp/$d.work"
done
mkdir -p "$tmp/pts"
if [ -z "$keep" ]; then
    trap 'rm -rf "$tmp"' EXIT INT TERM
else
    echo "sandbox: changes are kept in $tmp" >&2
fi

status=0
outer_mnt=$(readlink /proc/self/ns/mnt)
outer_pid=$(readlink /proc/self/ns/pid)
unshare --mount --propagation private --pid --net --fork --mount-proc /bin/sh -eu -c '
    tmp=$1
    dirs=$2
    outer=$3
    outer_pid=$4
    shift 4
    # An overlay shows none of the mounts below it: the terminals are put
    # back on top of the overlaid /dev.
    mount --bind /dev/pts "$tmp/pts"
    for d in $dirs; do
        mount -t overlay overlay \
            -o "lowerdir=/$d,upperdir=$tmp/$d,workdir=$tmp/$d.work" "/$d"
    done
    mount --move "$tmp/pts" /dev/pts
    refuse() { echo "sandbox: refusing to run: $*" >&2; exit 125; }
    [ "$(readlink /proc/self/ns/mnt)" != "$outer" ] || refuse "no mount namespace of its own"
    own_pid=$(readlink /proc/self/ns/pid)
    [ "$own_pid" != "$outer_pid" ] || refuse "no PID namespace of its own"
    [ "$$" = 1 ] || refuse "not the first process of its PID namespace"
    # /proc is the namespace'"'"'s own: its process 1 is this shell.
    [ "$(readlink /proc/1/ns/pid)" = "$own_pid" ] || refuse "/proc shows the machine'"'"'s processes"
    for d in $dirs; do
        [ "$(stat -f -c %T "/$d")" = overlayfs ] || refuse "/$d is not an overlay"
        : > "/$d/.dialvane-sandbox-probe" || refuse "cannot write under /$d"
        [ -e "$tmp/$d/.dialvane-sandbox-probe" ] || refuse "writes under /$d do not land in $tmp"
        rm -f "/$d/.dialvane-sandbox-probe"
    done
    # Not exec: this shell stays process 1, reaps what is left over, and
    # when it ends every process still in the namespace ends with it.
    status=0
    "$@" || status=$?
    exit $status
' sandbox "$tmp" "$dirs" "$outer_mnt" "$outer_pid" "$@" || status=$?
exit $status
