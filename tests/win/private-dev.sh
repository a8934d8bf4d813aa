#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command in a private mount namespace whose /dev holds no serial device nodes (ttyS*,
# ttyUSB*, ttyACM* and the like): Wine maps every such node to a COM port by itself, and one of
# them may be this machine's console, so tests must never be able to reach them.
# Usage: private-dev.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${TOLVANI_PRIVATE_DEV:-}" ]; then
  ns=(unshare -m --propagation private)
  [ "$(id -u)" -eq 0 ] || ns=(unshare -rm --propagation private)
  # Without the namespace Wine would reach this machine's serial ports: no fallback.
  if ! said=$("${ns[@]}" true 2>&1); then
    echo "private-dev.sh: no private mount namespace allowed here ($said). A container needs" \
      "CAP_SYS_ADMIN and unshare allowed by its seccomp profile; in a chroot, run as root with" \
      "the chroot's root a mount point (see the README)." >&2
    exit 1
  fi
  exec env TOLVANI_PRIVATE_DEV=1 "${ns[@]}" "$0" "$@"
fi
old=$(mktemp -d "${TMPDIR:-/tmp}/tolvani-dev.XXXXXX")
mount --rbind /dev "$old"
mount -t tmpfs -o mode=755 tolvani-dev /dev
for node in null zero full random urandom tty; do
  [ -e "$old/$node" ] || continue
  touch "/dev/$node"
  mount --bind "$old/$node" "/dev/$node"
done
for dir in shm mqueue; do
  [ -d "$old/$dir" ] || continue
  mkdir -p "/dev/$dir"
  mount --rbind "$old/$dir" "/dev/$dir"
done
# Pseudo-terminals of this namespace's own.
mkdir /dev/pts
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 tolvani-pts /dev/pts
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
umount -l "$old"
rmdir "$old" 2>/dev/null || true
# The guarantee the tests rest on: no serial node is left.
if compgen -G '/dev/tty[A-Z]*' >/dev/null || compgen -G '/dev/ttyS*' >/dev/null; then
  echo "private-dev.sh: serial device nodes still visible" >&2
  exit 1
fi
unset TOLVANI_PRIVATE_DEV
exec "$@"
