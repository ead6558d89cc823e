# Sourced by the build and test scripts: the number of parallel jobs, VEXLAN_JOBS when set (to
# keep a shared or small machine usable), else every core.
vexlan_jobs() {
  local jobs="${VEXLAN_JOBS:-$(nproc)}"
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "VEXLAN_JOBS must be a positive whole number, not '$jobs'" >&2
    return 1
  fi
  echo "$jobs"
}
