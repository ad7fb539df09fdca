-v -s -S -f /proc/self/fd/3 3<<END_OF_CHAT_SCRIPT 2>>@LOG@
TIMEOUT 2
ABORT	"ERROR"
""	AT
"OK-AT-OK"	"\c"
END_OF_CHAT_SCRIPT
# The dial script after its first five lines, which set PHONE, USER and
# PASSWORD and start the first step: the modem must answer "AT" with OK.
# "@LOG@", "@DIR@" and "@INIT@" stand for the dial log's path, the daemon
# folder and the modem's initialisation string, each in shell quotes.
#
# Up to CONNECT the script runs chat one step at a time, and decides
# between steps from chat's status; each step's expect-send script comes in
# a here-document on descriptor 3, so no value is ever among the arguments
# of a process. The second step sends the initialisation string, if any,
# and the dial command, and waits for CONNECT; every other result code is
# an ABORT string with a status of its own.
#
# After CONNECT the script reads the line itself and answers as a person
# at a terminal would: what the far end sent and then waits on (the line
# quiet for 0.3 s after it) is its prompt, and only the last line of it
# counts, whatever the banner before it says. A login prompt gets the login
# name, a password prompt the password (once in the call: a prompt after it
# is the login refused), a shell prompt after the login the command "ppp",
# once. The first frame of PPP ends the script with success at once; so
# does a line that stays silent (after one wake-up carriage return):
# pppd then starts PPP itself. Each step's status, what came down the line
# (the password as asterisks) and, last, the result as a reason's name go to
# the dial log.
status=$?
LOG=@LOG@
CHAT=@DIR@/chat
INIT=@INIT@
hung=
saved=
trap 'hung=1' HUP
trap 'result chat_signal 2' INT TERM
result() {
    if [ -n "$saved" ]; then stty "$saved" 2>/dev/null; fi
    echo "dial result $1" >>"$LOG"
    exit "$2"
}
noted() { echo "chat status $status" >>"$LOG"; }
step() { "$CHAT" -v -s -S -f /proc/self/fd/3 2>>"$LOG"; status=$?; noted; }
# A value as a send string inside double quotes, which chat passes on
# unchanged: backslashes, carets and double quotes are escaped, and a
# leading "@" and the whole words EOT and BREAK, which chat would otherwise
# take as commands, become octal escapes.
literal() {
    printf '"%s%s"\n' "$1" "$(printf '%s' "$2" |
        LC_ALL=C sed 's/[\\^"]/\\&/g;s/^@/\\100/;s/^EOT$/\\105OT/;s/^BREAK$/\\102REAK/')"
}
lost() { if [ -n "$hung" ] || [ "$status" = 2 ]; then result "$1" 2; fi; }
noted
lost hangup
case $status in
    0) ;;
    3) result modem_off 3 ;;
    4) result modem_error 4 ;;
    *) result dial_script "$status" ;;
esac
step 3<<END_OF_CHAT_SCRIPT
TIMEOUT 5
ABORT	"ERROR"
ABORT	"BUSY"
ABORT	"NO ANSWER"
ABORT	"NO CARRIER"
ABORT	"NO DIALTONE"
ABORT	"NO DIAL TONE"
ABORT	"VOICE"
ABORT	"BLACKLISTED"
ABORT	"DELAYED"
$(if [ -n "$INIT" ]; then echo '""'; literal '' "$INIT"; echo OK; else echo '""'; fi)
$(literal ATDT "$PHONE")
TIMEOUT 50
CONNECT	"\c"
END_OF_CHAT_SCRIPT
lost hangup
case $status in
    0) ;;
    3) result modem_silent 3 ;;
    4) result modem_error 4 ;;
    5) result busy 5 ;;
    6) result no_answer 6 ;;
    7) result no_carrier 7 ;;
    8 | 9) result no_dialtone 8 ;;
    10) result voice 10 ;;
    11 | 12) result blacklisted 11 ;;
    *) result dial_script "$status" ;;
esac

# A read of the line returns what has come, or nothing once it has been
# quiet for 0.3 s (no minimum count, a time of three tenths).
saved=$(stty -g 2>/dev/null) || saved=
stty -icanon min 0 time 3 2>/dev/null
eol=$(printf '\r\n.')
eol=${eol%.}
c0=$(printf '\300')
# piece: what the line brings next, into $piece (NUL bytes dropped); false
# when the line is lost.
piece() {
    piece=$(dd bs=512 count=1 2>/dev/null; echo "/$?")
    read_status=${piece##*/}
    piece=${piece%/*}
    [ "$read_status" = 0 ] && [ -z "$hung" ]
}
# masked TEXT: TEXT with each occurrence of the password as asterisks.
masked() {
    rest=$1 out=
    while [ -n "$PASSWORD" ]; do
        case $rest in
            *"$PASSWORD"*) out=$out${rest%%"$PASSWORD"*}'********' rest=${rest#*"$PASSWORD"} ;;
            *) break ;;
        esac
    done
    printf '%s' "$out$rest"
}
# heard TEXT: what came down the line, into the dial log, one line of it a
# line: the password masked, carriage returns dropped, other control bytes
# and bytes beyond ASCII as "?".
heard() {
    { masked "$1"; echo; } | LC_ALL=C tr -d '\r' | LC_ALL=C tr -c '\n -~' '?' |
        LC_ALL=C sed -n 's/^\(.*[^ ].*\)$/received "\1"/p' >>"$LOG"
}
# send WHAT TEXT: TEXT and a carriage return down the line.
send() {
    printf '%s\r' "$2"
    echo "sent $1" >>"$LOG"
}
# kind LINE: what a last line that the far end waits on asks for: password,
# login, shell, or nothing. A prompt ends in ":", "?" or ">" (blanks after
# it aside); letter case does not count.
kind() {
    k=$(printf '%s' "$1" | LC_ALL=C tr '[:upper:]' '[:lower:]')
    while :; do
        case $k in
            *' ' | *'	') k=${k%?} ;;
            *) break ;;
        esac
    done
    case $k in
        *password*[:?\>] | *passcode*[:?\>]) echo password ;;
        *login*[:?\>] | *username*[:?\>] | *'user name'*[:?\>] | *'user id'*[:?\>] | *userid*[:?\>])
            echo login ;;
        *[\$\>#%?]) echo shell ;;
    esac
}
# refused: after the password, whether the line said it was refused.
refused() {
    case $(printf '%s' "$since" | LC_ALL=C tr '[:upper:]' '[:lower:]') in
        *incorrect* | *failed* | *denied* | *invalid* | *refused*) return 0 ;;
    esac
    return 1
}
# The rest of CONNECT's line is still to come (rest_of_line), what came
# since the last answer (text) and since the password went out (since), the answers
# given (named: the login name, asked: the password, told: "ppp", woken:
# the wake-up carriage return), since when the line is quiet (quiet, on
# the clock below) and how long makes a silent line (limit: 3 s, 10 s
# once something was answered). The call's wait is at most 60 s: by 45 s
# after CONNECT the script gives up on a line that never falls quiet.
# clock: the time since boot in hundredths of a second, in $now (where
# /proc/uptime cannot be read, each look counts as one quiet read).
clock() {
    if read -r up _ </proc/uptime 2>/dev/null; then
        up=${up%%[!0-9.]*}
        now=$((${up%.*} * 100 + 1${up#*.} - 100))
    else
        now=$((${now:-0} + 30))
    fi
}
rest_of_line=1 text='' since='' named=0 asked='' told='' woken='' limit=300
clock
start=$now quiet=$now
while :; do
    if ! piece; then
        heard "$text"
        if [ -n "$asked" ] && refused; then result login_refused 9; fi
        result hangup_after_connect 8
    fi
    clock
    if [ -n "$piece" ]; then
        quiet=$now
        text=$text$piece
        if [ -n "$asked" ]; then since=$since$piece; fi
        if [ -n "$rest_of_line" ]; then
            case $text in
                *["$eol"]*) text=${text#*["$eol"]} rest_of_line= ;;
                *) text= ;;
            esac
        fi
        case $text in
            *"}#$c0!"* | *'}#@!'*) heard "$text"; result ppp 0 ;;
            *'NO CARRIER'*)
                heard "$text"
                if [ -n "$asked" ] && refused; then result login_refused 9; fi
                result hangup_after_connect 8 ;;
        esac
        if [ "$now" -ge $((start + 4500)) ]; then
            heard "$text"
            result no_prompt_nor_ppp 3
        fi
        continue
    fi
    # A quiet moment: what came before it is what the far end waits on.
    if [ -n "$text" ]; then
        heard "$text"
        answered=
        case $(kind "${text##*["$eol"]}") in
            password)
                if [ -n "$asked" ]; then result login_refused 9; fi
                asked=1 answered=1
                send password "$PASSWORD"
                ;;
            login)
                if [ -n "$asked" ] || [ "$named" -ge 2 ]; then result login_refused 9; fi
                named=$((named + 1)) answered=1
                send 'the login name' "$USER"
                ;;
            shell)
                if [ -z "$told" ] && { [ -n "$asked" ] || [ "$named" -gt 0 ]; }; then
                    told=1 answered=1
                    send ppp ppp
                fi
                ;;
        esac
        text=
        if [ -n "$answered" ]; then
            quiet=$now limit=1000
            continue
        fi
    fi
    if [ $((now - quiet)) -lt "$limit" ]; then continue; fi
    if [ -z "$woken" ] && [ "$named" = 0 ] && [ -z "$asked" ] && [ -z "$told" ]; then
        woken=1 quiet=$now
        send 'a carriage return' ''
        continue
    fi
    if [ "$named" = 0 ] && [ -z "$asked" ] && [ -z "$told" ]; then result silent 0; fi
    result quiet_after_login 0
done
