#!/bin/sh
# real-pppd.sh BUILD [SHOTS]
# Runs the real dialvane of the build folder BUILD against the real pppd in
# an emulated machine (qemu, software emulation, one CPU, no network device):
# Debian's kernel with its PPP modules, this machine's root shared read-only
# under a throw-away overlay, and on the other end of a pseudo-terminal an
# ISP of real pppd, chat and dnsmasq. The scenarios are the files in
# scenarios/ that scenarios/list names; DIALVANE_VM_SCENARIOS=NAME,... runs
# some of them (all by default), in one boot.
#
# Writes the guest's log, the pppd logs and the screenshots to BUILD/vm/out
# and keeps them there; with SHOTS, copies the screenshots to that folder. Ends with status 0 only when every scenario
# passed; a missing piece is a failure with its reason, never a skip.
set -eu

[ $# -ge 1 ] || { echo "real-pppd: usage: real-pppd.sh BUILD [SHOTS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
vm=$build/vm
out=$vm/out
shots=${2:-}
# The scenarios to run: each must be in the list, and each must pass at
# least one check.
known=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/scenarios/list")
scenarios=$(echo "${DIALVANE_VM_SCENARIOS:-$known}" | tr ', ' '\n\n' | sed '/^$/d')

fail() {
    echo "real-pppd: FAILED: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (the guest shares this machine's whole root)"
command -v qemu-system-x86_64 >/dev/null ||
    fail "qemu-system-x86_64 is missing (scripts/setup.sh installs qemu-system-x86)"
command -v python3 >/dev/null || fail "python3 is missing (scripts/setup.sh installs it)"
for tool in socat dnsmasq Xvfb xdotool import /usr/sbin/pppd /usr/sbin/chat; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[ -x "$build/dialvane" ] || fail "no dialvane in $build (build it first)"
[ -n "$scenarios" ] || fail "DIALVANE_VM_SCENARIOS names no scenario"
for s in $scenarios; do
    echo "$known" | grep -qx -- "$s" ||
        fail "no such scenario: $s (tests/vm/scenarios/list names them: $(echo $known))"
done
# Seconds: the watchdog inside the guest (the boot, and two minutes for
# each scenario: the longest, the wrong password, takes about one) and the
# limit around qemu.
watchdog=${DIALVANE_VM_WATCHDOG:-$((90 + 120 * $(echo $scenarios | wc -w)))}
limit=$((watchdog + 60))
scenarios=$(echo $scenarios | tr ' ' ,)
# The paths travel on the kernel's command line, split at commas.
case "$source_dir$build" in
    *[,\ \	]*) fail "the checkout and build paths must hold no comma or blank: $source_dir, $build" ;;
esac

# One run at a time per build folder: a second one would delete the output
# folder under the first. qemu inherits the lock, so it holds while qemu runs.
mkdir -p "$vm"
exec 9>"$vm/.lock"
flock -n 9 || fail "another run is using $vm (its qemu holds $vm/.lock); wait for it to end"

"$here/fetch.sh" "$vm" || fail "the emulated machine's pieces could not be fetched"
/usr/bin/python3 "$here/mkinitramfs.py" "$vm/kernel" "$vm/busybox/root/bin/busybox" \
    "$here/init" "$vm/boot" || fail "the initramfs could not be made"
kernel=$(cat "$vm/boot/kernel-path")

rm -rf "$out"
mkdir -p "$out/screenshots"

echo "real-pppd: host load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
start=$(date +%s.%N)
status=0
# The guest powers itself off; the watchdog inside it and the limit here make
# sure it never hangs. timeout runs in a process group of its own, where a
# Ctrl+C on the terminal does not reach: this script ends it on its way out.
qemu_pid=
# shellcheck disable=SC2317
stop_qemu() {
    trap - INT TERM HUP
    echo "real-pppd: interrupted; ending qemu" >&2
    [ -n "$qemu_pid" ] && kill -TERM "$qemu_pid" 2>/dev/null && wait "$qemu_pid"
    exit 130
}
trap stop_qemu INT TERM HUP
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -accel tcg,tb-size=128 -smp 1 -m 640 -nic none -no-reboot \
    -display none -monitor none -serial "file:$out/console.log" \
    -kernel "$kernel" -initrd "$vm/boot/initramfs" \
    -append "console=ttyS0 quiet panic=-1 dv.script=$here/guest.sh dv.watchdog=$watchdog dv.args=$source_dir,$build,$vm,$scenarios" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$out,mount_tag=vmout,security_model=none" \
    >"$out/qemu.log" 2>&1 &
qemu_pid=$!
wait "$qemu_pid" || status=$?
qemu_pid=
trap - INT TERM HUP
end=$(date +%s.%N)
seconds=$(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }')

[ "$status" -ne 124 ] && [ "$status" -ne 137 ] ||
    echo "real-pppd: qemu was stopped after $limit s" >&2
if [ -s "$out/result" ]; then
    cat "$out/result"
else
    echo "real-pppd: the guest wrote no result; the end of its console:" >&2
    tail -n 30 "$out/console.log" >&2 || true
    cat "$out/qemu.log" >&2 || true
fi
echo "real-pppd: qemu ran $seconds s (status $status); logs and screenshots in $out"
# The road in one picture: main window, progress dialog, connected window.
set -- "$out/screenshots/road-1-main.png" "$out/screenshots/road-2-progress.png" \
    "$out/screenshots/road-3-connected.png"
if [ -s "$1" ] && [ -s "$2" ] && [ -s "$3" ]; then
    convert -background '#5f7f8f' "$@" -bordercolor '#5f7f8f' -border 8 -gravity north \
        +append +repage -border 4 "$out/screenshots/road.png" || true
fi
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    cp "$out/screenshots/"*.png "$shots/" 2>/dev/null && ls "$shots/"*.png
fi

[ "$status" -eq 0 ] || fail "qemu ended with status $status"
grep -q '^DONE' "$out/result" 2>/dev/null || fail "the guest did not finish its scenarios"
if grep -q '^FAIL' "$out/result"; then
    fail "$(grep -c '^FAIL' "$out/result") scenario check(s) failed (see above and $out)"
fi
# A scenario that passed no check proved nothing.
for s in $(echo "$scenarios" | tr , ' '); do
    grep -q "^PASS $s:" "$out/result" || fail "scenario $s passed no check"
done
exit 0
