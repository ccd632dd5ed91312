#!/bin/bash
# Module signing for real: the project's debug kernel, which trusts a key
# of the project's own, generated once into the cache (a throwaway key,
# never in the repository: scripts/build_debug_kernel.sh); ovrel.ko built
# against it and signed with that key, as DKMS signs with its machine key;
# then, in that kernel under qemu with signatures enforced
# (module.sig_enforce=1), the signed module must load and the unsigned one
# must be refused.
#
# Usage: tests/package/signing.sh
# Ends with "N passed, N failed"; exits non-zero on any failure.
# Environment: OVREL_CACHE, JOBS (default 4).
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
export JOBS=${JOBS:-4}
KEYDIR=$CACHE/signing
passed=0
failed=0
t0=$(date +%s)
ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1"; failed=$((failed + 1)); }
finish() {
	echo "signing test: $(($(date +%s) - t0)) s"
	echo "$passed passed, $failed failed"
	[ "$failed" -eq 0 ]
	exit
}

# ---- the key and the kernel that trusts it ----
# The debug kernel of the VM tests trusts the project's throwaway key and
# checks signatures; booted with module.sig_enforce=1 it refuses what is
# not signed by a key it trusts.
KDIR=$("$ROOT/scripts/build_debug_kernel.sh" | tail -n1)
if [ ! -f "$KDIR/release" ] || ! grep -qx 'CONFIG_MODULE_SIG=y' "$KDIR/build/.config"; then
	not_ok "the debug kernel checks module signatures"
	finish
fi
ok "the debug kernel checks module signatures ($(cat "$KDIR/release"))"

# ---- the module, unsigned and signed ----
WORK=$(mktemp -d /tmp/ovrel-signing.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
if ! OVREL_MODULE_SIGN=no KDIR=$KDIR/build "$ROOT/scripts/build_module.sh" "$WORK/module" >"$WORK/build.log" 2>&1; then
	tail -n 30 "$WORK/build.log"
	not_ok "ovrel.ko builds against it"
	finish
fi
cp "$WORK/module/ovrel.ko" "$WORK/unsigned.ko"
cp "$WORK/module/ovrel.ko" "$WORK/signed.ko"
if "$KDIR/build/scripts/sign-file" sha256 "$KEYDIR/key.pem" "$KEYDIR/cert.pem" "$WORK/signed.ko" &&
	[ "$(modinfo -F signer "$WORK/signed.ko")" = "ovrel test module signing key" ] &&
	[ -z "$(modinfo -F signer "$WORK/unsigned.ko")" ]; then
	ok "sign-file signs ovrel.ko with the project's key"
else
	not_ok "sign-file signs ovrel.ko with the project's key"
	finish
fi

# ---- the guest: busybox, both modules, and a script as init ----
STAGE=$WORK/stage
mkdir -p "$STAGE"/{bin,dev,proc,sys,tmp}
install -m 0755 /bin/busybox "$STAGE/bin/busybox"
install -m 0644 "$WORK/unsigned.ko" "$WORK/signed.ko" "$STAGE/"
cat >"$STAGE/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
say() { echo "signing-guest: $*" >/dev/console; }
say "sig_enforce=$(cat /sys/module/module/parameters/sig_enforce 2>/dev/null)"
if insmod /unsigned.ko 2>/tmp/err; then
	say "not ok - the unsigned module was loaded"
	rmmod ovrel
else
	say "ok - the unsigned module is refused: $(cat /tmp/err)"
fi
if insmod /signed.ko 2>/tmp/err && [ -d /sys/module/ovrel ]; then
	say "ok - the signed module loads ($(cat /sys/module/ovrel/version 2>/dev/null))"
	rmmod ovrel && say "ok - and unloads" || say "not ok - rmmod failed"
else
	say "not ok - the signed module is refused: $(cat /tmp/err)"
fi
say "done"
poweroff -f
EOF
chmod 0755 "$STAGE/init"
(cd "$STAGE" && find . | cpio -o -H newc --quiet | gzip -1) >"$WORK/initramfs.cpio.gz"

# Under emulation: the boot is short, and KVM is not usable on every host.
timeout 600 qemu-system-x86_64 -accel tcg -m 1024 -smp 1 -nographic -no-reboot \
	-kernel "$KDIR/vmlinuz" -initrd "$WORK/initramfs.cpio.gz" \
	-append "console=ttyS0 panic=-1 rdinit=/init module.sig_enforce=1" >"$WORK/console.log" 2>&1 </dev/null
grep -a '^signing-guest: \|Loading compiled-in X.509\|ovrel test module signing key\|module verification' "$WORK/console.log" | tr -d '\r'
guest() { grep -a "^signing-guest: $1" "$WORK/console.log" >/dev/null; }
if guest done; then
	if guest "sig_enforce=Y"; then ok "the guest enforces module signatures"; else not_ok "the guest enforces module signatures"; fi
	if guest "ok - the unsigned module is refused"; then ok "the unsigned ovrel.ko is refused"; else not_ok "the unsigned ovrel.ko is refused"; fi
	if guest "ok - the signed module loads"; then ok "the signed ovrel.ko loads"; else not_ok "the signed ovrel.ko loads"; fi
	if guest "ok - and unloads"; then ok "the signed ovrel.ko unloads"; else not_ok "the signed ovrel.ko unloads"; fi
else
	tail -n 40 "$WORK/console.log"
	not_ok "the guest reported"
fi
finish
