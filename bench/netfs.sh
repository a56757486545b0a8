# shellcheck shell=bash
# Sourced by the benchmarks on a real network client: an ssh server in a
# network namespace of its own, where every packet is held so that a round
# trip takes a set time (nfdelay, through an iptables NFQUEUE rule), and
# sshfs mounting a folder of this machine from it. Needs root, Debian's
# openssh-server, sshfs and iptables, and from the caller: root (the folder
# for keys, the server's /run and the mount point $mnt) and nfdelay (the
# tool of bench/).
#
#   netfs_check           says what is missing, and fails, where it cannot run
#   netfs_start           starts the server; a trap stops everything on exit
#   mount_sshfs PRESET FOLDER
#                         mounts FOLDER at $mnt: cached (sshfs's defaults) or
#                         uncached (one round trip a lookup)
#   delay_on US, delay_off, unmount

ns=kestrim-netfs
port=2222
mnt=$root/mnt
run=$root/run
keys=$root/ssh

netfs_check() {
    local tool
    for tool in sshfs /usr/sbin/sshd iptables ip nsenter; do
        command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; return 1; }
    done
}

in_ns() { nsenter --net=/run/netns/$ns "$@"; }
delay_off() {
    in_ns iptables -D OUTPUT -p tcp -j NFQUEUE --queue-num 0 --queue-bypass 2> /dev/null || true
    if [ -f "$run/nfdelay.pid" ]; then
        kill "$(cat "$run/nfdelay.pid")" 2> /dev/null || true
        rm -f "$run/nfdelay.pid"
        sleep 0.2
    fi
}
delay_on() { # $1: microseconds each way; a round trip crosses the hook twice
    delay_off
    nsenter --net=/run/netns/$ns "$nfdelay" 0 "$1" 2>> "$run/nfdelay.log" &
    echo $! > "$run/nfdelay.pid"
    sleep 0.2
    in_ns iptables -A OUTPUT -p tcp -j NFQUEUE --queue-num 0 --queue-bypass
}
unmount() { mountpoint -q "$mnt" && { umount "$mnt" 2> /dev/null || umount -l "$mnt"; }; true; }
cleanup() {
    unmount
    delay_off
    if [ -f "$run/sshd.pid" ]; then
        kill "$(cat "$run/sshd.pid")" 2> /dev/null || true
        rm -f "$run/sshd.pid"
    fi
    ip netns del $ns 2> /dev/null || true
}

# The server: keys, sshd in the namespace, with /run its own.
netfs_start() {
    mkdir -p "$mnt" "$run/sshd" "$keys"
    chmod 755 "$run" "$run/sshd"
    [ -f "$keys/host_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key"
    [ -f "$keys/client_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$keys/client_key"
    cp "$keys/client_key.pub" "$keys/authorized_keys"
    chmod 600 "$keys/authorized_keys"
    cat > "$keys/sshd_config" <<EOC
Port $port
ListenAddress 127.0.0.1
HostKey $keys/host_key
PidFile $run/sshd.pid
AuthorizedKeysFile $keys/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
UseDNS no
Subsystem sftp /usr/lib/openssh/sftp-server
EOC
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$keys/host_key.pub")" > "$keys/known_hosts"
    cat > "$keys/ssh_config" <<EOC
Host netfs
  HostName 127.0.0.1
  Port $port
  User root
  IdentityFile $keys/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  Compression no
EOC

    trap cleanup EXIT
    ip netns list | grep -qw $ns || ip netns add $ns
    ip -n $ns link set lo up
    ip netns exec $ns unshare -m --propagation private sh -c \
        "mount --bind '$run' /run && exec /usr/sbin/sshd -f '$keys/sshd_config' -E '$run/sshd.log'"
    for _ in $(seq 50); do [ -f "$run/sshd.pid" ] && break; sleep 0.1; done
}

mount_sshfs() { # $1: preset, $2: the folder served
    local options
    case $1 in
    cached) options="" ;; # sshfs's defaults: its own caches of names and attributes
    uncached) options="-o dir_cache=no,attr_timeout=1,entry_timeout=0,negative_timeout=0" ;;
    esac
    unmount
    # ssh runs in the namespace; the mount lands in this mount namespace.
    # shellcheck disable=SC2086
    in_ns sshfs -F "$keys/ssh_config" "netfs:$2" "$mnt" $options
}
