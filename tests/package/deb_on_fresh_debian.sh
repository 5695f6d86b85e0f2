#!/usr/bin/env bash
# The Debian package on a fresh Debian (minbase, made by debootstrap from the mirror this
# machine's apt uses): apt-get installs it with what it needs, unpack_assets from PATH
# converts the sample to the same files as the build here, pack_assets packs them back to
# the sample's archives byte for byte, --make-mod and --mods write and read a mod's zip,
# and apt-get remove leaves none of its files behind.
# Needs root (chroot, mounts).
#
# usage: deb_on_fresh_debian.sh PACKAGE.deb MAKE_SAMPLE UNPACK_ASSETS CACHE_DIR [SUITE]
# CACHE_DIR keeps the fresh system between runs, as a template that each run copies.
# SUITE is the Debian release to make (trixie, say); by default this machine's own.
set -uo pipefail
deb=$(realpath "$1") make_sample=$2 linux=$3 cache=$4 wanted_suite=${5:-}
here=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "SKIPPED: needs root for chroot and mounts" >&2; exit 77; }
command -v debootstrap >/dev/null || fail "debootstrap is not installed"

template=$cache/debian-minbase
if [[ ! -x $template/bin/bash ]]; then
  read -r suite mirror keyring < <(bash "$here/scripts/debian-mirror.sh") || fail "no Debian mirror in apt's sources"
  suite=${wanted_suite:-$suite}
  rm -rf "$template" && mkdir -p "$cache"
  echo "making a fresh Debian $suite from $mirror"
  debootstrap --variant=minbase ${keyring:+--keyring="$keyring"} "$suite" "$template" "$mirror" \
    >"$cache/debootstrap.log" 2>&1 || { tail -5 "$cache/debootstrap.log"; rm -rf "$template"; fail "debootstrap failed"; }
fi

root=$(mktemp -d)
cleanup() {
  for mount in dev proc; do umount -l "$root/$mount" 2>/dev/null; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cp -a "$template/." "$root/" || fail "cannot copy the fresh system"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" || fail "cannot mount /proc and /dev"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive \
  /bin/bash -c "$1"; }

cp "$deb" "$root/tmp/"
mkdir -p "$root/tmp/game/bmp" "$root/tmp/game/png" "$root/tmp/here/bmp" "$root/tmp/here/png"
"$make_sample" "$root/tmp/game" >/dev/null && "$make_sample" "$root/tmp/here" >/dev/null || fail "no sample"
(cd "$root/tmp/here" && "$linux" >/dev/null) || fail "the build here failed"

in_root "apt-get update -qq" || fail "apt-get update failed"
in_root "apt-get install -y -qq /tmp/$(basename "$deb")" >"$root.install.log" 2>&1 ||
  { tail -60 "$root.install.log"; rm -f "$root.install.log"; fail "apt-get install failed"; }
grep -E '^(Setting up|Unpacking) ' "$root.install.log" | sed 's/^/  /'
rm -f "$root.install.log"
in_root "command -v unpack_assets && command -v pack_assets && command -v mod_manager && pack_assets --version" ||
  fail "not on PATH"
# The window's libraries are all there: with no display, FLTK itself is what stops it.
in_root "ldd /usr/bin/mod_manager" | grep 'not found' && fail "mod_manager lacks a library"
window=$(in_root "cd /tmp/game && mod_manager 2>&1")
[[ $window == "Can't open display"* ]] || fail "mod_manager did not start: $window"
in_root "cd /tmp/game && unpack_assets" || fail "unpack_assets failed"
diff -r "$root/tmp/here/bmp" "$root/tmp/game/bmp" && diff -r "$root/tmp/here/png" "$root/tmp/game/png" ||
  fail "the installed program's outputs differ from the build's here"
in_root "cd /tmp/game && pack_assets >/dev/null" || fail "pack_assets failed"
for name in gx00.idx gx00.dat pnglib.idx pnglib.dat; do
  cmp -s "$root/tmp/game/$name" "$root/tmp/game/repacked/$name" || fail "pack_assets did not give $name back"
done

# A mod made from one edited picture and listed from mods/: libzip, linked in, writes and
# reads its zip. The first pixel's blue byte inverted changes its 5-6-5 colour.
picture=$root/tmp/game/bmp/00000.bmp
offset=$(od -An -tu4 -j10 -N4 "$picture" | tr -d ' ')
blue=$(od -An -tu1 -j"$offset" -N1 "$picture" | tr -d ' ')
printf "$(printf '\\%03o' $((blue ^ 255)))" | dd of="$picture" bs=1 seek="$offset" conv=notrunc 2>/dev/null
mods=$(in_root "cd /tmp/game && pack_assets --make-mod edit >/dev/null && mkdir mods && mv edit.zip mods/ &&
  pack_assets --mods") || fail "pack_assets --make-mod or --mods failed"
grep -q -x '  mods/edit.zip: edit, 1 picture; fits' <<<"$mods" && grep -q -x '    bmp/00000' <<<"$mods" ||
  fail "the mod does not list the edited picture: $mods"

mapfile -t files < <(in_root "dpkg -L unpack-assets")
in_root "apt-get remove -y -qq unpack-assets" >/dev/null || fail "apt-get remove failed"
left=()
for path in "${files[@]}"; do
  [[ -e $root$path && ! -d $root$path ]] && left+=("$path")
done
[[ -d $root/usr/share/doc/unpack-assets ]] && left+=(/usr/share/doc/unpack-assets)
((${#left[@]} == 0)) || fail "apt-get remove left: ${left[*]}"
status=$(in_root "dpkg-query -W -f='\${Status}' unpack-assets 2>/dev/null")
[[ -z $status || $status == *not-installed* ]] || fail "dpkg still knows the package: $status"
echo "on Debian $(cat "$root/etc/debian_version"): installed with its dependencies, the window's libraries found, converted the sample and packed it back, made a mod and read it, removed without a trace (${#files[@]} paths checked)"
