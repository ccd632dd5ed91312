#!/bin/sh
# What a user of a system-call tracer expects from ovrel capture on the
# real module: every call's result and arguments by default, durations and
# unfinished calls with -T, errors and times of every call in -S.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

# readlink has no event of its own in the catalogue: its result and
# arguments come from the module's extension record.
/bin/ovrel capture -s readlink -- readlink /nonexistent/link >/tmp/rl.txt 2>/tmp/rl.err
check "a failed readlink shows its result and error name" grep -q '< readlink res=-2(ENOENT) path=0x[0-9a-f]* buf=0x[0-9a-f]* bufsiz=' /tmp/rl.txt
/bin/ovrel capture --no-raw-calls -s readlink -- readlink /nonexistent/link >/tmp/rl0.txt 2>/dev/null
check "--no-raw-calls keeps the generic event" grep -q '< syscall ID=[0-9]* nativeID=89(readlink)' /tmp/rl0.txt
/bin/ovrel capture --json -s readlink -- readlink /nonexistent/link >/tmp/rl.json 2>/dev/null
check "JSON gives the call, its error and res" sh -c \
	"grep '\"syscall\":\"readlink\"' /tmp/rl.json | grep '\"error\":\"ENOENT\"' | grep -q '\"res\":{\"raw\":-2'"

# -S counts the errors of such calls and times every call (busybox reads
# its own /proc/self/exe link first: that readlink succeeds).
/bin/ovrel capture -S -- readlink /nonexistent/link >/tmp/sum.txt 2>/dev/null
check "-S counts readlink's error" grep -Eq '^readlink +[0-9]+ +1 +[0-9.]+ +[0-9.]+  ENOENT:1$' /tmp/sum.txt
check "-S times a call the catalogue has no enter for" grep -Eq '^(rt_sigaction|rt_sigprocmask|getpid|getppid|set_tid_address|arch_prctl) +[0-9]+ +[0-9]+ +[0-9]+\.[0-9]{3} ' /tmp/sum.txt

# -T: each exit ends with its time; a call still blocked when the capture
# stops is listed as unfinished.
/bin/ovrel capture -T -s nanosleep,clock_nanosleep,readlink -- sh -c 'readlink /nonexistent/link; usleep 20000' >/tmp/t.txt 2>/dev/null
check "-T appends <SECONDS> to an exit" grep -Eq '< readlink res=-2\(ENOENT\).* <0\.[0-9]{6}>$' /tmp/t.txt
check "-T times the sleep (20 ms or more)" grep -Eq 'sleep .* <(0\.0[2-9]|0\.[1-9]|[1-9])[0-9.]*>$' /tmp/t.txt
# The command's sleep starts once the capture is ready and is still
# blocked when the capture's duration ends.
/bin/ovrel capture -T -d 2 -s nanosleep,clock_nanosleep -- sleep 10 >/tmp/u.txt 2>/dev/null
check "a call in progress at the end is unfinished" grep -Eq 'sleep\(.*\) (nanosleep|clock_nanosleep) <unfinished ...>$' /tmp/u.txt

# -y names the descriptor cat reads (with sendfile into a file, else read),
# learned from the openat the filter hides.
/bin/ovrel capture -y -s read,sendfile -- cat /proc/version >/tmp/y.txt 2>/dev/null
check "-y names a read's descriptor" grep -Eq '< (read|sendfile) res=[0-9]+ .*fd=[0-9]+</proc/version> ' /tmp/y.txt
grep -q '</proc/version>' /tmp/y.txt || head -n 3 /tmp/y.txt | sed 's/^/# y: /'
check "-y shows only what the filter keeps" sh -c "! grep -q ' openat ' /tmp/y.txt"

# Containers: cgroups made under the runtimes' own names (cgroup v2, the
# memory and pids controllers delegated down to each), the command moved
# into one before it execs; its lines carry the container.
mkdir -p /sys/fs/cgroup
mount -t cgroup2 cgroup2 /sys/fs/cgroup 2>/dev/null
ID=3f1b2c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f809
mkcg() { # PATH: each level below the root delegates memory and pids
	dir=/sys/fs/cgroup
	for part in $(echo "$1" | tr '/' ' '); do
		echo "+memory +pids" >$dir/cgroup.subtree_control 2>/dev/null
		dir=$dir/$part
		mkdir -p "$dir"
	done
}
# undelegate DIR CONTROLLERS: turns off each controller of DIR's subtree
# that CONTROLLERS does not name.
undelegate() {
	[ -e "$1/cgroup.subtree_control" ] || return 0
	for c in $(cat "$1/cgroup.subtree_control"); do
		case " $2 " in
		*" $c "*) ;;
		*) echo "-$c" >"$1/cgroup.subtree_control" ;;
		esac
	done
}
# real_container: one real container, started by crun (packed into the
# image when scripts/vm_crun.sh fetched it) from a bundle whose root is the
# static busybox, in Docker's cgroup layout /docker/ID (crun makes that
# cgroup itself, --cgroup-manager=cgroupfs). The initramfs root cannot be
# pivoted: crun moves the bundle's root onto / instead (--no-pivot). The
# container gets each namespace crun makes by default that this kernel
# has. Its workload, cat reading a file twice, carries the container's id;
# crun, which stays on the host's side (it re-executes itself from a
# memory file, "memfd:crun_clon", and clones the container's process into
# the cgroup), carries none.
real_container() {
	if [ ! -x /usr/bin/crun ]; then
		echo "# skipped: no crun (scripts/vm_crun.sh fetch puts it into the image)"
		return
	fi
	cid=5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b
	short=5a6b7c8d9e0f
	bundle=/tmp/bundle
	rm -rf $bundle
	mkdir -p $bundle/rootfs/bin $bundle/rootfs/etc $bundle/rootfs/proc $bundle/rootfs/dev
	cp /bin/busybox $bundle/rootfs/bin/busybox
	ln -s busybox $bundle/rootfs/bin/sh
	ln -s busybox $bundle/rootfs/bin/cat
	echo "inside the container" >$bundle/rootfs/etc/note
	namespaces=""
	for ns in pid network ipc uts mount cgroup; do
		case $ns in network) f=net ;; mount) f=mnt ;; *) f=$ns ;; esac
		[ -e /proc/self/ns/$f ] && namespaces="$namespaces${namespaces:+,}{\"type\":\"$ns\"}"
	done
	cat >$bundle/config.json <<END
{"ociVersion":"1.0.2",
 "process":{"terminal":false,"user":{"uid":0,"gid":0},"cwd":"/",
  "args":["/bin/cat","/etc/note","/etc/note"],"env":["PATH=/bin"]},
 "root":{"path":"rootfs"},
 "hostname":"ovrel-container",
 "mounts":[{"destination":"/proc","type":"proc","source":"proc"}],
 "linux":{"cgroupsPath":"/docker/$cid","namespaces":[$namespaces]}}
END
	# crun enables every controller it can down to its cgroup; what it
	# enabled is turned off again afterwards (the by-value suite expects
	# only memory and pids delegated from the root).
	root_ctl=$(cat /sys/fs/cgroup/cgroup.subtree_control)
	docker_ctl=$(cat /sys/fs/cgroup/docker/cgroup.subtree_control 2>/dev/null)
	run="crun --root /tmp/crun-state --cgroup-manager=cgroupfs run --no-pivot --bundle $bundle"
	/bin/ovrel capture -s read,sendfile -- $run ovrel-ct1 >/tmp/crun.txt 2>/tmp/crun.err
	if ! grep -q "inside the container" /tmp/crun.txt; then
		echo "# crun did not run the container: $(tr '\n' ' ' </tmp/crun.err | cut -c1-400)"
		# Its failed calls, for the reason.
		/bin/ovrel capture -Z -- $run ovrel-ct0 2>/dev/null | tail -n 15 | cut -c1-300 | sed 's/^/# crun failed: /'
		# On 5.10 crun's re-execution of itself from a memory file fails
		# (its execveat of the sealed memfd returns ENOENT): no container
		# can start there, which says nothing of ovrel.
		if grep -q "Failed to re-execute libcrun via memory file descriptor" /tmp/crun.err; then
			echo "# skipped: crun cannot re-execute itself from a memory file on $(uname -r)"
			undelegate /sys/fs/cgroup/docker "$docker_ctl"
			undelegate /sys/fs/cgroup "$root_ctl"
			return
		fi
	fi
	check "crun runs the container's workload" grep -q "inside the container" /tmp/crun.txt
	check "the container's cat carries crun's container $short" \
		grep -Eq "cat\([0-9]+/[0-9]+\) \[$short\] < (read|sendfile) " /tmp/crun.txt
	check "crun itself, on the host's side, carries no container" \
		grep -Eq "crun\([0-9]+/[0-9]+\) < read " /tmp/crun.txt
	check "every line with a container is the container's" sh -c \
		"! grep -E '\\) \\[[^]]*\\] < ' /tmp/crun.txt | grep -v '\\[$short\\]'"
	grep -q "\[$short\]" /tmp/crun.txt || grep -E '\) (\[[^]]*\] )?< ' /tmp/crun.txt | head -n 5 | sed 's/^/# crun: /'
	/bin/ovrel capture -s read,sendfile --container $short -- $run ovrel-ct2 >/tmp/crun2.txt 2>/dev/null
	check "--container $short keeps the container's cat" \
		grep -Eq "cat\([0-9]+/[0-9]+\) \[$short\] < (read|sendfile) " /tmp/crun2.txt
	check "--container $short leaves crun and every other host process out" sh -c "! grep -Eq '\\) < ' /tmp/crun2.txt"
	undelegate /sys/fs/cgroup/docker "$docker_ctl"
	undelegate /sys/fs/cgroup "$root_ctl"
	check_eq "the root's delegated controllers are as before crun" "$root_ctl" "$(cat /sys/fs/cgroup/cgroup.subtree_control)"
}
# PREEMPT_RT kernels record no cgroup paths (building one takes a lock
# that sleeps there), so no container can be named from them.
if uname -v | grep -q PREEMPT_RT; then
	echo "# PREEMPT_RT: the module records no cgroup paths; containers not checked"
else
	for layout in "system.slice/docker-$ID.scope 3f1b2c4d5e6f" "docker/$ID 3f1b2c4d5e6f" \
		"machine.slice/libpod-$ID.scope 3f1b2c4d5e6f" "system.slice/crio-$ID.scope 3f1b2c4d5e6f" \
		"system.slice/cri-containerd-$ID.scope 3f1b2c4d5e6f" "kubepods/besteffort/pod1f2e3d4c/$ID 3f1b2c4d5e6f" \
		"kubepods.slice/kubepods-pod1f2e.slice/crio-$ID.scope 3f1b2c4d5e6f" \
		"machine.slice/systemd-nspawn@web.service web"; do
		set -- $layout
		mkcg "$1"
		/bin/ovrel capture -s read,sendfile -- sh -c \
			"echo \$\$ >/sys/fs/cgroup/$1/cgroup.procs && exec cat /proc/version" >/tmp/ct.txt 2>/dev/null
		check "container of /$1" grep -Eq "cat\([0-9]+/[0-9]+\) \[$2\] < (read|sendfile) " /tmp/ct.txt
		grep -q "\[$2\]" /tmp/ct.txt || head -n 2 /tmp/ct.txt | sed 's/^/# ct: /'
		/bin/ovrel capture -s read,sendfile --container "$2" -- sh -c \
			"echo \$\$ >/sys/fs/cgroup/$1/cgroup.procs && exec cat /proc/version" >/tmp/ct2.txt 2>/dev/null
		check "--container $2 keeps its lines" grep -Eq "\[$2\] < (read|sendfile) " /tmp/ct2.txt
	done
	/bin/ovrel capture -s read,sendfile -- cat /proc/version >/tmp/host.txt 2>/dev/null
	check "the host's processes have no container" sh -c "grep -Eq '< (read|sendfile) ' /tmp/host.txt && ! grep -q '\] < ' /tmp/host.txt"
	real_container
fi

check "rmmod ovrel" rmmod ovrel
