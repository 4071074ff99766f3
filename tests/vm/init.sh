#!/bin/busybox sh
# The VM's init: a shell on tty1 that outlives each keyhex it starts (as a
# login shell does, so that what keyhex leaves behind can be looked at), and
# a control loop on the serial port that the suite drives:
#   run ARGS...   keyhex ARGS on tty1; replies BEFORE, READY, EXIT with the
#                 console's state (vtstate) before, once keyhex reads keys,
#                 and after it, and how long the mode took to come back
#   screen        tty1's screen, /dev/vcsu1 in base64
#   kill SIG      SIG to the keyhex running
#   sh COMMAND    a command; replies DONE and its status
#   show COMMAND  a command whose output comes back, each line as SHOW
# Every reply line starts with "KH ".
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox mount -t proc proc /proc
/bin/busybox --install -s /bin
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/ttyS0 >/dev/ttyS0 2>&1
stty -echo -onlcr
export TERM=linux TERMINFO=/terminfo PATH=/bin
dumpkmap > /us.bmap
mkfifo /runs
cat > /leader.sh <<'LEADER'
while true; do
    read -r args < /runs
    printf '\033[H\033[2J'
    echo "KH BEFORE $(/vtstate)" > /dev/ttyS0
    # An asynchronous command's input is /dev/null unless it says otherwise.
    case $args in
    other-session*) /vtstate other-session /keyhex ${args#other-session} </dev/tty1 & ;;
    *) /vtstate job /keyhex $args </dev/tty1 & ;;
    esac
    pid=$!
    echo $pid > /keyhex.pid
    # Ready: waiting in read or poll three times in a row, 50 ms apart.
    stable=0 i=0
    while [ $stable -lt 3 ] && [ $i -lt 400 ] && [ -d /proc/$pid ]; do
        case $(cut -d' ' -f1 /proc/$pid/syscall 2>/dev/null) in
        0|7) stable=$((stable + 1)) ;;
        *) stable=0 ;;
        esac
        usleep 50000; i=$((i + 1))
    done
    echo "KH READY $(/vtstate)" > /dev/ttyS0
    wait $pid
    status=$?
    # The watchdog may still be giving the console back: up to 3 s.
    ms=0
    while [ $ms -lt 3000 ] && /vtstate | grep -q '^mode=2 '; do usleep 20000; ms=$((ms + 20)); done
    echo "KH EXIT $status after ${ms}ms $(/vtstate)" > /dev/ttyS0
done
LEADER
printf '\033[H\033[2J' > /dev/tty1
setsid sh -c 'exec sh /leader.sh </dev/tty1 >/dev/tty1 2>&1' &
echo "KH BOOTED $(cut -d' ' -f1 /proc/uptime)"
while read -r cmd rest; do
    case $cmd in
    run) echo "$rest" > /runs ;;
    screen) echo "KH SCREEN $(base64 -w 0 /dev/vcsu1)" ;;
    kill) kill -$rest "$(cat /keyhex.pid)"; echo "KH KILLED $?" ;;
    sh) sh -c "$rest" </dev/tty1 >/dev/null 2>&1; echo "KH DONE $?" ;;
    show) sh -c "$rest" 2>&1 | sed 's/^/KH SHOW /'; echo "KH SHOWN" ;;
    esac
done
