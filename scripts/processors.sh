# Sourced by the scripts that build or test: usable_processors prints how many processors this run
# may use: KEVU_JOBS where it is set (a machine shared with others' runs, say), and otherwise what
# the system allows. nproc follows the affinity mask, and a container's processor quota, which nproc
# does not see, may allow fewer. The tests mostly wait, but within the library's receive windows:
# the test command runs at most twice as many at once as there are processors.
usable_processors() {
    local count quota period
    if [ -n "${KEVU_JOBS:-}" ]; then
        echo "$KEVU_JOBS"
        return
    fi
    count=$(nproc)
    if [ -r /sys/fs/cgroup/cpu.max ]; then
        read -r quota period </sys/fs/cgroup/cpu.max
    elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
        quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
        period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
    fi
    if [ -n "${quota:-}" ] && [ "$quota" != max ] && [ "$quota" -gt 0 ]; then
        quota=$(((quota + period - 1) / period))
        if [ "$quota" -lt "$count" ]; then
            count=$quota
        fi
    fi
    echo "$count"
}
