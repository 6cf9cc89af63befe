# Sourced by the benchmarks that time commands against their peers.
#
# best_time [-p PREPARE] COMMAND...: the shortest of $runs wall-clock times
# of COMMAND, in seconds, its output to $work/out. With -p, the command
# PREPARE runs before each run and the file system is synced, untimed.
best_time() {
    local prepare= best= start end
    if [ "$1" = -p ]; then
        prepare=$2
        shift 2
    fi
    for _ in $(seq "$runs"); do
        if [ -n "$prepare" ]; then
            $prepare
            sync
        fi
        start=$(date +%s.%N)
        "$@" > "$work/out"
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" \
            'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
    done
    echo "$best"
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
