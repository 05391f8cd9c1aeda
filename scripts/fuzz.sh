#!/usr/bin/env bash
# Builds the libFuzzer programs into build-fuzz/ (clang, ASan and UBSan, every library of the
# project instrumented for coverage) and runs each fuzz target for a given time, JOBS targets
# at a time, then prints one line per target: executions, executions per second, coverage
# (libFuzzer's cov: edges and ft: features), working-corpus size and findings.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [JOBS]      default: 600 seconds, 2 targets at a time
#
# Each target works on its own corpus in build-fuzz/corpus/<name>/, seeded from
# fuzz/corpus/<name>/ (which is only read) and kept between runs, so a second campaign goes on
# where the first stopped. Crashes, timeouts, leaks and out-of-memory inputs land in
# build-fuzz/findings/<name>/; libFuzzer's output in build-fuzz/logs/<name>.log. After a
# finding the target is started again for the rest of its time. Exits 1 when anything was
# found or a target could not run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
jobs=${2:-2}
if ! [[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 && $jobs =~ ^[0-9]+$ && $jobs -gt 0 ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [JOBS]" >&2
  exit 2
fi

root=$PWD
out=$root/build-fuzz
# Every salvora_fuzz(<name> ...) of fuzz/*/CMakeLists.txt.
mapfile -t targets < <(sed -n 's/^ *salvora_fuzz(\([A-Za-z0-9_]*\).*/\1/p' fuzz/*/CMakeLists.txt | sort)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz targets found in fuzz/*/CMakeLists.txt" >&2
  exit 1
fi

echo "== building ${#targets[@]} fuzz targets (build-fuzz/)"
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSALVORA_FUZZ=ON -DSALVORA_BUILD_GUI=OFF -DSALVORA_BUILD_BENCH=OFF >/dev/null
# Two compile jobs at most: the machine is shared.
cmake --build "$out" -j 2 --target "${targets[@]}"

mkdir -p "$out/logs" "$out/corpus" "$out/findings"

# Runs one target for `seconds`, restarting it after each finding while time is left, and
# writes "executions elapsed cov ft corpus findings status" to logs/<name>.summary.
run_target() {
  local name=$1
  local program=$out/fuzz/$name corpus=$out/corpus/$name findings=$out/findings/$name
  local log=$out/logs/$name.log
  mkdir -p "$corpus" "$findings"
  if [[ -d fuzz/corpus/$name ]]; then
    cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  fi
  local before
  before=$(find "$findings" -type f | wc -l)
  : >"$log"

  local start=$SECONDS execs=0 status=ok cov=0 ft=0 restarts=0 run=$log.run
  while true; do
    local left=$((seconds - (SECONDS - start)))
    [[ $left -ge 5 ]] || break
    local rc=0
    # -timeout: an input that takes longer is a hang finding; -rss_limit_mb: two targets at a
    # time must fit beside the other work of the machine.
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
      "$program" "$corpus" -max_total_time="$left" -print_final_stats=1 -timeout=30 \
      -rss_limit_mb=2048 -artifact_prefix="$findings/" >"$run" 2>&1 || rc=$?
    cat "$run" >>"$log"
    local n
    n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run" | grep -o '[0-9]*$' || true)
    execs=$((execs + ${n:-0}))
    if [[ $rc -eq 0 ]]; then break; fi
    # A run that ends without stats could not start (missing program, unreadable corpus).
    if [[ -z $n ]]; then
      status=failed
      break
    fi
    restarts=$((restarts + 1))
    # An input of the corpus itself that crashes would only be found again and again.
    if [[ $restarts -ge 20 ]]; then
      status=stopped
      break
    fi
    echo "-- started again after exit code $rc" >>"$log"
  done
  rm -f "$run"
  local line
  line=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
  if [[ -n $line ]]; then
    read -r _ cov _ ft <<<"$line"
  fi
  local size after
  size=$(find "$corpus" -type f | wc -l)
  after=$(find "$findings" -type f | wc -l)
  echo "$execs $((SECONDS - start)) $cov $ft $size $((after - before)) $status" >"$out/logs/$name.summary"
}

trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT TERM
echo "== fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time" \
  "(about $(( (${#targets[@]} + jobs - 1) / jobs * seconds / 60 )) min)"
running=0
for name in "${targets[@]}"; do
  if [[ $running -ge $jobs ]]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "   start $name ($(date +%H:%M:%S))"
  rm -f "$out/logs/$name.summary"
  run_target "$name" &
  running=$((running + 1))
done
wait || true

echo "== results (logs: build-fuzz/logs/, findings: build-fuzz/findings/)"
printf '%-22s %12s %9s %7s %8s %8s %9s\n' target executions exec/s cov ft corpus findings
bad=0
for name in "${targets[@]}"; do
  if [[ ! -f $out/logs/$name.summary ]]; then
    printf '%-22s %s\n' "$name" "did not finish"
    bad=1
    continue
  fi
  read -r execs elapsed cov ft size found status <"$out/logs/$name.summary"
  rate=$((elapsed > 0 ? execs / elapsed : execs))
  note=""
  [[ $status == ok ]] || note="  ($status: see build-fuzz/logs/$name.log)"
  printf '%-22s %12s %9s %7s %8s %8s %9s%s\n' "$name" "$execs" "$rate" "$cov" "$ft" "$size" "$found" "$note"
  if [[ $found -gt 0 || $status != ok ]]; then bad=1; fi
done
exit $bad
