#!/bin/sh
# fetch.sh DIR: the VM's parts from Debian's archive, unpacked into DIR, not
# installed: the kernel (vmlinuz), busybox (static) and console keymaps as
# busybox's loadkmap takes them (de, fr, es, it, ru, uk and console-data's
# us, as NAME.bmap).
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
MAPS="de:qwertz/de-latin1 fr:azerty/fr-latin1 es:qwerty/es it:qwerty/it ru:qwerty/ru uk:qwerty/uk us:qwerty/us"
have=1
for pair in $MAPS; do [ -s "${pair%%:*}.bmap" ] || have=; done
[ -s vmlinuz ] && [ -x busybox ] && [ -n "$have" ] && exit 0

get() { apt-get download "$@" >/dev/null 2>&1 || { apt-get update >/dev/null 2>&1 && apt-get download "$@" >/dev/null; }; }

get linux-image-amd64 busybox-static console-data
# linux-image-amd64 is a metapackage: its Depends names the kernel's package.
kernel=$(dpkg-deb -f linux-image-amd64_*.deb Depends | sed 's/[ (,|].*//')
get "$kernel"
dpkg-deb --fsys-tarfile "$kernel"_*.deb | tar -x --wildcards './boot/vmlinuz-*'
mv boot/vmlinuz-* vmlinuz
dpkg-deb --fsys-tarfile busybox-static_*.deb | tar -x ./bin/busybox
mv bin/busybox busybox
dpkg-deb -x console-data_*.deb console-data
rm -rf boot bin ./*.deb

# loadkeys takes a keymap's includes from the keymap directories it knows,
# not from where the file is: they are put inline first.
inline() ( # a subshell: the recursion keeps each file's own names
    base=$(dirname "$1")
    while IFS= read -r line; do
        case $line in
        include*)
            name=$(printf '%s\n' "$line" | sed 's/^include[[:space:]]*"\([^"]*\)".*/\1/')
            found=
            for c in "$base/$name" "$base/$name.inc" "$base/$name.kmap" "$base/../include/$name" \
                     "$base/../include/$name.inc" "$base/../include/$name.kmap"; do
                if [ -f "$c" ]; then inline "$c"; found=1; break; fi
                if [ -f "$c.gz" ]; then gunzip -c "$c.gz" > "$c"; inline "$c"; found=1; break; fi
            done
            [ -n "$found" ] || { echo "fetch.sh: include $name not found" >&2; exit 1; } ;;
        *) printf '%s\n' "$line" ;;
        esac
    done < "$1"
)
maps=console-data/usr/share/keymaps/i386
for pair in $MAPS; do
    name=${pair%%:*}
    file=$maps/${pair#*:}.kmap
    gunzip -f "$file.gz"
    inline "$file" > "$name.kmap"
    loadkeys -b "$name.kmap" > "$name.bmap"
done
rm -rf console-data
