/* vtstate: the console's state as the VM suite compares it, and a starter.
 *   vtstate            prints "mode=N leds=N iflag=N lflag=N" for standard input:
 *                      KDGKBMODE, KDGKBLED and the termios flags, in hex
 *   vtstate exec P...  runs P with SIGINT, SIGQUIT and SIGTSTP at their defaults,
 *                      which a shell's background command starts without
 *   vtstate job P...   runs P as a job-control shell runs a job: in a process
 *                      group of its own, the terminal's foreground group, so that
 *                      a stop stops it (a group with no parent in another group
 *                      of the session, as the shell's own, is orphaned, and the
 *                      kernel drops its SIGTSTP)
 *   vtstate other-session P...
 *                      runs P as a user in a session of its own, which may not
 *                      take the console's keyboard */
#include <linux/kd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "other-session") == 0) {
        if (setsid() < 0 || setgid(1000) != 0 || setuid(1000) != 0) {
            perror("vtstate: other-session");
            return 126;
        }
        argv[1] = "exec";
    }
    if (argc >= 3 && strcmp(argv[1], "job") == 0) {
        signal(SIGTTOU, SIG_IGN); /* taking the foreground from the background */
        if (setpgid(0, 0) != 0 || tcsetpgrp(0, getpgrp()) != 0) {
            perror("vtstate: job");
            return 126;
        }
        signal(SIGTTOU, SIG_DFL);
        argv[1] = "exec";
    }
    if (argc >= 3 && strcmp(argv[1], "exec") == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        execv(argv[2], argv + 2);
        perror("vtstate: exec");
        return 127;
    }
    int mode = -1;
    unsigned char leds = 0xff;
    struct termios t;
    memset(&t, 0, sizeof t);
    if (ioctl(0, KDGKBMODE, &mode) != 0)
        mode = -1;
    if (ioctl(0, KDGKBLED, &leds) != 0)
        leds = 0xff;
    if (tcgetattr(0, &t) != 0)
        return 1;
    printf("mode=%x leds=%x iflag=%x lflag=%x\n", (unsigned)mode, leds, (unsigned)t.c_iflag, (unsigned)t.c_lflag);
    return 0;
}
