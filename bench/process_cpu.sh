# Sourced by the bench scripts that measure a running tracker: the share of
# one core a process takes over some seconds, from its user and system ticks.

core_percent() {  # pid, seconds; prints the per cent with two decimals
  local pid=$1 seconds=$2 ticks before after
  ticks=$(getconf CLK_TCK)
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$seconds" 'BEGIN{printf "%.2f", 100 * (a - b) / t / s}'
}
