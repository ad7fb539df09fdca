-v -s -S -f /proc/self/fd/3 3<<END_OF_CHAT_SCRIPT 2>>@LOG@
TIMEOUT 2
ABORT	"ERROR"
""	AT
"OK-AT-OK"	"\c"
END_OF_CHAT_SCRIPT
# The dial script after its first five lines, which set PHONE, USER and
# PASSWORD and start the first step: the modem must answer "AT" with OK.
# "@LOG@", "@DIR@" and "@INIT@" stand for the dial log's path, the daemon
# folder and the modem's initialisation string, each in shell quotes; the
# value of UNTIL below, the call's end, is put in the same way.
#
# Up to CONNECT the script runs chat one step at a time, and decides
# between steps from chat's status; each step's expect-send script comes in
# a here-document on descriptor 3, so no value is ever among the arguments
# of a process. The second step sends the initialisation string, if any,
# and the dial command, and waits for CONNECT; every other result code is
# an ABORT string with a status of its own.
#
# After CONNECT the script reads the line itself and answers as a person
# at a terminal would. What the far end sent and then waits on (the line
# quiet for 0.3 s after it) is read as a person reads a screen: colour and
# other escape sequences, control bytes (a bell among them) and blank lines
# are not part of it, and only the last line that holds something counts,
# whatever the banner before it says ("login:" followed by CR, CR LF or
# LF CR, or in colour, is the prompt "login:"). What is not a prompt yet
# stays, and what comes next is read with it: "Use" and, half a second
# later, "rname: " make the prompt "Username:".
#
# A login prompt is a line that ends in a login word (login, username,
# user name, user id, user, account, e-mail) and ":" or ">"; a password
# prompt one that ends in a password word (password, passcode) and ":"
# or ">", or "for" and one word after it ("Password for joe:"). A line that
# names both fields joined by "and", "or", "&" or "/" is a sentence, not a
# prompt ("Please enter your user name and password:"); so is a line that
# ends in "?" unless it is the word alone ("Forgot your password?"; but
# "Password?"). Letter case does not count. Each prompt gets its answer:
# the login name (at most twice before the password), the password (once in
# the call). After the password, a password prompt, or a login prompt once
# the name has gone, is the login refused; where the name was not asked
# for before the password, it goes now. A notice or question that only
# names the password ("Your password will expire in 3 days. Change it?")
# refuses nothing.
#
# After the login (the name or the password sent): a question (a line that
# ends in "?", or holds "[y/N]", "(y/n)", "Press RETURN" or "Press Enter")
# gets a bare carriage return, the default, at most three times; a shell
# prompt (a line that ends in "$", "#" or "%") gets the command "ppp",
# once; a prompt that ends in ">" ("Protocol>", "Router>") gets a carriage
# return first, and "ppp" if such a prompt comes again. Before the login,
# questions and shell prompts get nothing.
#
# The first frame of PPP, in any framing a peer uses at its start (each
# byte escaped or not, read with 8 bits or 7, right behind CONNECT too),
# ends the script with success at once, with no byte sent into it; so does
# a line that stays silent (after one wake-up carriage return): pppd then
# starts PPP itself. The end of the line (a hang-up: end of file, or
# NO CARRIER) ends it at once. The whole call has one time limit: the
# program waits 60 s from Connect and gives the script its end in UNTIL
# (5 s before, so that the script's reason comes first); where
# none is given, the script allows itself 55 s from its own start.
#
# Each step's status, what came down the line (the password as asterisks:
# where it stands as the echo of what was sent, and, for a password of six
# characters or more, wherever it stands) and, last, the result as a
# reason's name go to the dial log.
status=$?
LOG=@LOG@
CHAT=@DIR@/chat
INIT=@INIT@
UNTIL=@UNTIL@
LC_ALL=C
export LC_ALL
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
        sed 's/[\\^"]/\\&/g;s/^@/\\100/;s/^EOT$/\\105OT/;s/^BREAK$/\\102REAK/')"
}
lost() { if [ -n "$hung" ] || [ "$status" = 2 ]; then result "$1" 2; fi; }
# clock: the time since boot in hundredths of a second, in $now (where
# /proc/uptime cannot be read, the time of day's seconds).
clock() {
    if read -r up _ </proc/uptime 2>/dev/null; then
        up=${up%%[!0-9.]*}
        now=$((${up%.*} * 100 + 1${up#*.} - 100))
    else
        now=$(($(date +%s) * 100))
    fi
}
noted
lost hangup
case $status in
    0) ;;
    3) result modem_off 3 ;;
    4) result modem_error 4 ;;
    *) result dial_script "$status" ;;
esac
# The call's end on the clock: the one given, where it lies ahead and
# within 55 s, or else 55 s from now.
clock
deadline=$((now + 5500))
case $UNTIL in
    '' | *[!0-9]*) ;;
    *) if [ "$UNTIL" -gt "$now" ] && [ "$UNTIL" -lt "$deadline" ]; then deadline=$UNTIL; fi ;;
esac
# The wait for CONNECT: at most 50 s, and what is left of the call (less
# the 5 s the initialisation string may take).
connect_wait=$(((deadline - now) / 100))
if [ -n "$INIT" ]; then connect_wait=$((connect_wait - 5)); fi
if [ "$connect_wait" -gt 50 ]; then connect_wait=50; fi
if [ "$connect_wait" -lt 1 ]; then connect_wait=1; fi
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
TIMEOUT $connect_wait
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
esc=$(printf '\033')
bel=$(printf '\007')
del=$(printf '\177')
etx=$(printf '\003')
soh=$(printf '\001')
# Escape sequences as sed takes them out: CSI (colours, cursor moves), OSC
# (a window title, ended by a bell), a character set's choice, and any
# other escape and the byte after it.
unescape="s|$esc\\[[0-?]*[ -/]*[@-~]||g;s|$esc][^$bel$esc]*$bel||g;s|${esc}[()*+].||g;s|$esc.||g"
# piece: what the line brings next, into $piece (NUL bytes dropped); false
# when the line is lost.
piece() {
    piece=$(dd bs=512 count=1 2>/dev/null; echo "/$?")
    read_status=${piece##*/}
    piece=${piece%/*}
    [ "$read_status" = 0 ] && [ -z "$hung" ]
}
# gone: after a read that came back empty at $began, whether the line has
# ended: a terminal that hung up refuses stty; on a line that is no
# terminal, a read that came back empty sooner than a quiet line lets it
# is its end.
gone() {
    if [ -z "$saved" ]; then [ $((now - began)) -lt 20 ]; return; fi
    ! stty -g >/dev/null 2>&1
}
# ppp TEXT: whether TEXT holds the start of a PPP frame: the address and
# control fields and LCP's protocol number (FF 03 C0 21), each byte as it is
# or escaped ("}" and the byte xor 20), with 8 bits or 7.
ppp() {
    case $(printf '%s' "$1" | tr '\200-\377' '\000-\177' |
        sed "s/}_/$del/g;s/}#/$etx/g;s/}\`/@/g;s/}$soh/!/g") in
        *"$del$etx@!"*) return 0 ;;
    esac
    return 1
}
# masked TEXT: TEXT with the password as asterisks: at its start where
# the password's echo is due (all of the password, or the part of it that
# came), and, for a password of six characters or more, wherever it is.
masked() {
    rest=$1 out=
    if [ -n "$echo_due" ] && [ -n "$PASSWORD" ]; then
        first=${rest%%["$eol"]*}
        case $PASSWORD in
            "$first"*) if [ -n "$first" ]; then out='********' rest=${rest#"$first"}; fi ;;
            *) case $first in "$PASSWORD"*) out='********' rest=${rest#"$PASSWORD"} ;; esac ;;
        esac
    fi
    echo_due=
    while [ "${#PASSWORD}" -ge 6 ]; do
        case $rest in
            *"$PASSWORD"*) out=$out${rest%%"$PASSWORD"*}'********' rest=${rest#*"$PASSWORD"} ;;
            *) break ;;
        esac
    done
    printf '%s' "$out$rest"
}
# heard TEXT: what came down the line, into the dial log, one line of it a
# line: the password masked, escape sequences left out, carriage returns
# as line ends, other control bytes and bytes beyond ASCII as "?".
heard() {
    { masked "$1"; echo; } | sed "$unescape" | tr '\r' '\n' | tr -c '\n -~' '?' |
        sed -n 's/^\(.*[^ ].*\)$/received "\1"/p' >>"$LOG"
}
# heard_lines: the lines of $text that are complete, into the dial log; the
# line still coming stays in $text.
heard_lines() {
    case $text in
        *["$eol"]*)
            heard "${text%["$eol"]*}"
            text=${text##*["$eol"]}
            ;;
    esac
}
# over: the line has ended; after the password, with words of a refusal
# since, the login was refused.
over() {
    heard "$text"
    if [ -n "$asked" ] && refused; then result login_refused 9; fi
    result hangup_after_connect 8
}
# send WHAT TEXT: TEXT and a carriage return down the line.
send() {
    heard "$text"
    text=
    printf '%s\r' "$2" 2>/dev/null || over
    echo "sent $1" >>"$LOG"
}
# last TEXT: the last line of TEXT that holds more than blanks, as a person
# reads it: escape sequences and control bytes left out, no blanks at
# either end, in lower case.
last() {
    printf '%s\n' "$1" | sed "$unescape" | tr '\rA-Z' '\na-z' | tr -d '\000-\010\013-\037\177' |
        sed -n 's/^[[:blank:]]*//;s/[[:blank:]]*$//;/./h;${x;p;}'
}
# kind LINE: what LINE (as last gives it) asks for: password, login,
# question, shell, command (a prompt that ends in ">"), or nothing.
kind() {
    l=$1 mark='' w=''
    case $l in
        *[:\>]) mark=':' w=${l%?} ;;
        *\?) mark='?' w=${l%?} ;;
    esac
    while :; do
        case $w in
            *[[:blank:]]) w=${w%?} ;;
            *) break ;;
        esac
    done
    # "Password for joe:"
    case ${w##* for } in
        "$w" | *[[:blank:]]*) ;;
        *) w=${w% for *} ;;
    esac
    field=
    case $w in
        *password | *passcode) field=password ;;
        *login | *logon | *username | *'user name' | *userid | *'user id' | *user | *'login name' | \
            *'login id' | *'account name' | *account | *email | *e-mail) field=login ;;
    esac
    case $field:$mark:$w in
        :*) ;;
        *:\?:password | *:\?:passcode | *:\?:login | *:\?:username | *:\?:'user name') ;;
        *:\?:*) field= ;;
        password:*:*login*[[:blank:]]and[[:blank:]]* | password:*:*login*[[:blank:]]or[[:blank:]]* | \
            password:*:*user*[[:blank:]]and[[:blank:]]* | password:*:*user*[[:blank:]]or[[:blank:]]* | \
            password:*:*login*[\&/]* | password:*:*user*[\&/]* | login:*:*password*) field= ;;
    esac
    if [ -n "$field" ]; then echo "$field"; return; fi
    case $l in
        *\? | *'[y/n]'* | *'(y/n)'* | *'[yes/no]'* | *'(yes/no)'* | *'press return'* | \
            *'press enter'* | *'hit return'* | *'hit enter'* | *'press any key'*)
            echo question ;;
        *'$$' | *'##' | *'%%' | *'>>') ;;
        *[\$#%]) echo shell ;;
        *\>) echo command ;;
    esac
}
# refused: after the password, whether the line said it was refused.
refused() {
    case $(printf '%s' "$since" | tr '[:upper:]' '[:lower:]') in
        *incorrect* | *failed* | *denied* | *invalid* | *refused*) return 0 ;;
    esac
    return 1
}
# answer: what the far end waits on, answered; false where it is no prompt
# to answer (yet).
answer() {
    in=
    if [ "$named" -gt 0 ] || [ -n "$asked" ]; then in=1; fi
    case $(kind "$(last "$text")") in
        password)
            if [ -n "$asked" ]; then heard "$text"; result login_refused 9; fi
            asked=1 entered=
            send password "$PASSWORD"
            echo_due=1
            ;;
        login)
            if { [ -n "$asked" ] && [ "$named" -gt 0 ]; } || [ "$named" -ge 2 ]; then
                heard "$text"
                result login_refused 9
            fi
            named=$((named + 1)) entered=
            send 'the login name' "$USER"
            ;;
        question)
            if [ -z "$in" ] || [ "$enters" -ge 3 ]; then return 1; fi
            enters=$((enters + 1)) entered=
            send 'a carriage return' ''
            ;;
        shell)
            if [ -z "$in" ] || [ -n "$told" ]; then return 1; fi
            told=1
            send ppp ppp
            ;;
        command)
            if [ -z "$in" ] || [ -n "$told" ]; then return 1; fi
            if [ -n "$entered" ]; then
                told=1
                send ppp ppp
            elif [ "$enters" -lt 3 ]; then
                enters=$((enters + 1)) entered=1
                send 'a carriage return' ''
            else
                return 1
            fi
            ;;
        *) return 1 ;;
    esac
}
# The rest of CONNECT's line is still to come (rest_of_line); what came
# since the last answer and is not in the dial log yet (text); the last few
# bytes of the line (tail, for a frame's start cut in two by a read); what
# came since the password went out (since); the answers given (named: the
# login name, how many times; asked: the password; told: "ppp"; enters: the
# bare carriage returns; entered: the last answer was one to a prompt that
# ends in ">"; woken: the wake-up carriage return); the password's echo is
# due (echo_due); since when the line is quiet (quiet, on the clock) and how
# long makes a silent line (limit: 3 s, 10 s once something was answered).
rest_of_line=1 text='' tail='' since='' named=0 asked='' told='' enters=0 entered='' woken=''
echo_due='' fresh='' limit=300
clock
quiet=$now
while :; do
    clock
    began=$now
    if ! piece; then over; fi
    clock
    if [ -n "$piece" ]; then
        quiet=$now
        both=$tail$piece
        if ppp "$both"; then
            heard "$text$piece"
            result ppp 0
        fi
        if [ "${#both}" -gt 8 ]; then tail=${both#"${both%????????}"}; else tail=$both; fi
        text=$text$piece
        if [ -n "$asked" ]; then since=$since$piece; fi
        if [ -n "$rest_of_line" ]; then
            case $text in
                *["$eol"]*) text=${text#*["$eol"]} rest_of_line= ;;
                *) text= ;;
            esac
        fi
        case $text in *'NO CARRIER'*) over ;; esac
        fresh=1
    elif gone; then
        over
    fi
    if [ "$now" -ge "$deadline" ]; then
        heard "$text"
        result no_prompt_nor_ppp 3
    fi
    if [ -n "$piece" ]; then continue; fi
    # A quiet moment: what came before it is what the far end waits on.
    if [ -n "$fresh" ]; then
        fresh=
        if answer; then
            quiet=$now limit=1000
            continue
        fi
        heard_lines
    fi
    if [ $((now - quiet)) -lt "$limit" ]; then continue; fi
    if [ -z "$woken" ] && [ "$named" = 0 ] && [ -z "$asked" ] && [ -z "$told" ]; then
        woken=1 quiet=$now
        send 'a carriage return' ''
        continue
    fi
    heard "$text"
    if [ "$named" = 0 ] && [ -z "$asked" ] && [ -z "$told" ]; then result silent 0; fi
    result quiet_after_login 0
done
