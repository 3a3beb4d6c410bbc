#!/bin/sh
# A one-node Slurm cluster of this machine for the farm test, made entirely
# inside DIR: its own munge key and socket, slurm.conf, state, spool and
# logs, on ports of its own, the daemons run by the current user.
#
#   slurm_cluster.sh start DIR   prints SLURM_CONF=DIR/slurm.conf once the
#                                node takes jobs; exits 77 (and says why on
#                                stderr) where the daemons cannot start
#   slurm_cluster.sh stop DIR    ends the daemons it started (by their pids)
set -eu

[ $# -eq 2 ] || { echo "usage: slurm_cluster.sh start|stop DIR" >&2; exit 2; }
ACTION=$1
DIR=$(cd "$2" && pwd)

skip() {
    echo "slurm_cluster: $*" >&2
    "$0" stop "$DIR" >/dev/null 2>&1 || true
    exit 77
}

stop_pid() {
    [ -f "$1" ] || return 0
    pid=$(cat "$1")
    rm -f "$1"
    case "$pid" in ''|*[!0-9]*) return 0 ;; esac
    kill "$pid" 2>/dev/null || return 0
    i=0
    while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    kill -9 "$pid" 2>/dev/null || true
}

if [ "$ACTION" = stop ]; then
    # The node first, so that no task outlives the controller.
    stop_pid "$DIR/slurmd.pid"
    stop_pid "$DIR/slurmctld.pid"
    stop_pid "$DIR/munged.pid"
    exit 0
fi
[ "$ACTION" = start ] || { echo "usage: slurm_cluster.sh start|stop DIR" >&2; exit 2; }

for program in munged slurmctld slurmd sbatch sinfo; do
    command -v "$program" >/dev/null 2>&1 ||
        PATH=$PATH:/usr/sbin:/sbin command -v "$program" >/dev/null 2>&1 ||
        skip "$program is not installed (scripts/setup.sh installs slurm-wlm and munge)"
done
PATH=$PATH:/usr/sbin:/sbin

USER_NAME=$(id -un)
NODE=$(hostname -s)
CPUS=$(nproc)
mkdir -p "$DIR/munge" "$DIR/state" "$DIR/spool" "$DIR/log"
chmod 700 "$DIR/munge"

# Munge wants a private key of its user, and refuses root without --force.
dd if=/dev/urandom of="$DIR/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$DIR/munge/munge.key"
munged --force --key-file="$DIR/munge/munge.key" --socket="$DIR/munge/socket" \
    --pid-file="$DIR/munged.pid" --log-file="$DIR/log/munged.log" --seed-file="$DIR/munge/seed" \
    >"$DIR/log/munged.out" 2>&1 || skip "munged does not start: $(tail -n 3 "$DIR/log/munged.out" "$DIR/log/munged.log" 2>/dev/null | tr '\n' ' ')"

# Two ports nobody listens on, from the pid so that parallel runs differ.
BASE=$((20000 + ($$ % 2000) * 2))
cat > "$DIR/slurm.conf" <<CONF
ClusterName=varnethtest
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$BASE
SlurmdPort=$((BASE + 1))
SlurmUser=$USER_NAME
SlurmdUser=$USER_NAME
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$DIR/munge/socket
StateSaveLocation=$DIR/state
SlurmdSpoolDir=$DIR/spool/%n
SlurmctldPidFile=$DIR/slurmctld.pid
SlurmdPidFile=$DIR/slurmd.pid
SlurmctldLogFile=$DIR/log/slurmctld.log
SlurmdLogFile=$DIR/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
ReturnToService=2
MinJobAge=300
JobRequeue=1
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=$CPUS RealMemory=1 State=UNKNOWN
PartitionName=local Nodes=$NODE Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO
CONF
export SLURM_CONF="$DIR/slurm.conf"

slurmctld -c -f "$SLURM_CONF" >"$DIR/log/slurmctld.out" 2>&1 ||
    skip "slurmctld does not start: $(tail -n 3 "$DIR/log/slurmctld.log" 2>/dev/null | tr '\n' ' ')"
slurmd -c -f "$SLURM_CONF" -N "$NODE" >"$DIR/log/slurmd.out" 2>&1 ||
    skip "slurmd does not start: $(tail -n 3 "$DIR/log/slurmd.log" "$DIR/log/slurmd.out" 2>/dev/null | tr '\n' ' ')"

# The node takes jobs once it is idle.
i=0
until [ "$(sinfo -h -n "$NODE" -o %T 2>/dev/null)" = idle ]; do
    i=$((i + 1))
    [ "$i" -le 60 ] || skip "the node does not become idle: $(sinfo -h -o '%T %E' 2>&1 | head -n 1); $(tail -n 3 "$DIR/log/slurmd.log" 2>/dev/null | tr '\n' ' ')"
    sleep 0.5
done
echo "SLURM_CONF=$SLURM_CONF"
