#!/bin/sh
# The Debian packages keyhex needs, by what is done with it, and their install:
# `deps.sh run|test|windows|windows-test|lint ...` installs whatever of those lists is missing.
set -eu

# What building and running keyhex needs (terminfo from ncurses).
run_packages="make cmake g++ libncurses-dev"
# What the test suite adds: GoogleTest, the end-to-end drivers and the tools
# they drive (tmux; mosh, its server and client on this machine; real
# terminal emulators on a virtual X display, typed into
# with xdotool, logged by script(1) from bsdutils), clang and its sanitizer
# runtime for the fuzz targets (added below, by clang's version), and the
# package checks; ncurses-term for terminfo entries of terminals of every
# kind.
test_packages="libgtest-dev python3 tmux mosh strace time file clang dpkg-dev lintian mandoc man-db groff-base ncurses-term
               xvfb xdotool xterm stterm kitty rxvt-unicode mlterm zutty alacritty fonts-dejavu-core libgl1-mesa-dri bsdutils
               chromium"
# xterm.js's suite runs in Chromium, driven from Node.js with packages from
# npm (tests/xtermjs, installed by the suite): Debian's Node.js and npm
# where the machine has no Node.js of its own.
node_packages="nodejs npm"
# What the Windows build needs: mingw-w64 (its POSIX thread model, which
# GoogleTest needs, comes with it) and mandoc for the manual in its zip; and
# wine for its tests.
windows_packages="g++-mingw-w64-x86-64 mandoc"
windows_test_packages="wine wine64"
# What the Linux console suite adds: QEMU to boot a VM on the software CPU,
# cpio to pack its initramfs, kbd's loadkeys to compile keymaps, and a static
# C library for the helper that reads the console's state in the VM. The
# VM's kernel, busybox and keymaps are taken from the archive with
# `apt-get download` and unpacked, not installed.
vm_packages="qemu-system-x86 cpio kbd libc6-dev gcc"
# What `make lint` adds.
lint_packages="clang-format clang-tidy cppcheck"

say() { printf 'keyhex: %s\n' "$*" >&2; }

# The sanitizer and libFuzzer runtime of the clang that is (or will be)
# installed: Debian names it by clang's major version.
clang_runtime() {
    v=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
    [ -n "$v" ] || v=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    [ -z "$v" ] || printf 'libclang-rt-%s-dev\n' "$v"
}

wanted=""
runtime=false
for what in "$@"; do
    case $what in
    run) wanted="$wanted $run_packages" ;;
    test)
        wanted="$wanted $run_packages $test_packages $vm_packages"; runtime=true
        command -v npm >/dev/null 2>&1 || wanted="$wanted $node_packages" ;;
    windows) wanted="$wanted $windows_packages" ;;
    windows-test) wanted="$wanted $windows_packages $windows_test_packages" ;;
    lint) wanted="$wanted $lint_packages" ;;
    *) say "deps.sh: unknown list '$what' (run, test, windows, windows-test, lint)"; exit 2 ;;
    esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
    say "not a Debian system: install by hand what these name, then go on: $wanted"
    exit 0
fi

missing() {
    list="$wanted"
    if $runtime; then list="$list $(clang_runtime)"; fi
    for pkg in $list; do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' || printf '%s ' "$pkg"
    done
}

need=$(missing)
[ -n "$need" ] || exit 0

if [ "$(id -u)" = 0 ]; then
    as_root=""
    by_hand="apt-get install -y"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root="sudo -n"
    by_hand="sudo apt-get install -y"
elif command -v sudo >/dev/null 2>&1; then
    say "missing packages; install them with: sudo apt-get install -y $need"
    exit 1
else
    # No sudo here: root's own command, through su.
    say "missing packages; install them as root with: su -c 'apt-get install -y $need'"
    exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Another apt or dpkg at work holds its lock: waited for, up to three
# minutes, and said so, with the program that holds it.
apt() { $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=180 "$@" >>"$log" 2>&1; }
lock_holder() {
    for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock; do
        [ -e "$lock" ] || continue
        for fd in /proc/[0-9]*/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "$lock" ] || continue
            pid=${fd#/proc/}; pid=${pid%%/*}
            printf '%s (pid %s)\n' "$(cat "/proc/$pid/comm" 2>/dev/null)" "$pid"
            return 0
        done
    done
    return 1
}
if holder=$(lock_holder); then
    say "waiting up to 3 minutes for $holder, which holds the package lock"
fi

say "installing $need"
apt update -q || { cat "$log" >&2; say "apt-get update failed"; exit 1; }
# The clang runtime's name is known only once clang is, so a second round
# takes what the first could not name.
for round in 1 2; do
    if ! apt install -y -q --no-install-recommends $need; then
        cat "$log" >&2
        say "apt-get install failed; install them with: $by_hand $need"
        exit 1
    fi
    need=$(missing)
    [ -n "$need" ] || exit 0
done
say "still missing after the install: $need"
exit 1
