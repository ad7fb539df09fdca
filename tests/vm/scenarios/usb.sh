# usb: the line's program end is /dev/ttyUSB0, where a USB modem's would be
# (socat's link to a pseudo-terminal). The Device menu lists it after the
# four written entries and the ttyS ports that have a UART; it is picked
# with real input, and Connect goes the whole road to the connected window
# with it in the options file.

# The scan's own test, on a kernel whose ttyS1 to ttyS3 have no UART.
uarts=$(grep -c ' uart:' /proc/tty/driver/serial)
unknown=$(grep -c ' uart:unknown' /proc/tty/driver/serial)
info "serial ports: $(grep -o '^[0-9]*: uart:[^ ]*' /proc/tty/driver/serial | tr '\n' ' ')"
check "the device scan's test passes here ($unknown ttyS ports without a UART)" \
    "$build/tests/devices_test" --gtest_brief=1

isp_start line=/dev/ttyUSB0 || return 1
seed  # the options file names /dev/cua1, which is not here
app_start
wait_window main 60 "the main window appears" '^dialvane$' || return 1
xdo windowfocus --sync "$main"
xdo key alt+p
wait_window dialog 10 "the configuration dialog opens" '^config_dialog_popup$' "$main" || return 1
sleep 0.5
xdo windowfocus --sync "$dialog"
# The menu opens on /dev/cua1, the second entry; /dev/ttyUSB0 follows
# cua0 to cua3 and the ttyS ports with a UART.
xdo mousemove --window "$dialog" 277 27 click 1
sleep 0.5
shot "$scenario-1-device-menu"
downs=$((3 + uarts - unknown))
while [ "$downs" -gt 0 ]; do
    xdo key Down
    downs=$((downs - 1))
done
xdo key Return
sleep 0.3
shot "$scenario-2-dialog" "$dialog"
xdo mousemove --window "$dialog" 34 307 click 1  # OK
wait_for 10 "the configuration dialog closes" window_gone '^config_dialog_popup$' || return 1

connect || return 1
marker_and_window 10 || return 1
pass "the connected window appeared $(elapsed "$connect_at") s after Connect"
check "the options file names the device picked" \
    grep -qx '/dev/ttyUSB0 38400 crtscts modem' /etc/ppp/options
check "pppd dialled on /dev/ttyUSB0" syslog_has 'Connect: ppp0 <--> /dev/ttyUSB0'
shot "$scenario-3-connected" "$connected"
