#!/usr/bin/env bash
# Usage: ssse3_only_in_ssse3_units.sh OBJDUMP NM OBJECTS -- PROGRAM...
# OBJECTS: the object files the programs are linked from (a ;-separated list
# is fine); those of units named *_ssse3*.cpp (the kernel units built with
# -mssse3, and test units of SSSE3 code) are the SSSE3 units.
#
# A program runs on processors without SSSE3 as long as only code the probe
# guards holds SSSE3 instructions. So in every linked program each function
# holding one must be defined by an SSSE3 unit and by no baseline unit (a
# weak or global function both define is one copy in the program, which the
# linker may take from the SSSE3 unit and hand to baseline callers). The
# programs must hold some SSSE3 instruction at all, which shows that the
# scan finds them.
set -euo pipefail
objdump=$1
nm=$2
objects=$3
shift 3
[ "${1:-}" = "--" ] && shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ssse3='[[:space:]]v?(pshufb|pmaddubsw|palignr|pabs[bwd]|phadd(w|d|sw)|phsub(w|d|sw)|pmulhrsw|psign[bwd])[[:space:]]'

ssse3_objects=()
baseline_objects=()
for object in $(echo "$objects" | tr ';' ' '); do
  case "$object" in
    *_ssse3*.cpp.o) ssse3_objects+=("$object") ;;
    *) baseline_objects+=("$object") ;;
  esac
done
if [ "${#ssse3_objects[@]}" -eq 0 ] || [ "${#baseline_objects[@]}" -eq 0 ]; then
  echo "expected objects of SSSE3 and of baseline units, got ${#ssse3_objects[@]} and ${#baseline_objects[@]}"
  exit 1
fi
# Function symbols (posix format: "name type value size"; the lines naming
# each object have one field): any in the SSSE3 units, global or weak ones in
# the baseline units.
functions() { "$nm" --defined-only --format=posix "${@:2}" | awk -v want="$1" '$2 ~ want { print $1 }' | sort -u; }
functions '^[TtWw]$' "${ssse3_objects[@]}" >"$work/ssse3_units"
functions '^[TW]$' "${baseline_objects[@]}" >"$work/baseline"

status=0
total=0
for program in "$@"; do
  # The functions of the program that hold an SSSE3 instruction.
  "$objdump" -d --no-show-raw-insn "$program" |
    awk -v pattern="$ssse3" '/^[0-9a-f]+ <.*>:$/ { name = $2; sub(/^</, "", name); sub(/>:$/, "", name); next }
                             $0 ~ pattern && name != "" { print name }' | sort -u >"$work/holding"
  count=$(wc -l <"$work/holding")
  total=$((total + count))
  comm -23 "$work/holding" "$work/ssse3_units" >"$work/stray"
  comm -12 "$work/holding" "$work/baseline" >"$work/shared"
  if [ -s "$work/stray" ]; then
    echo "$program: SSSE3 instructions in functions of no SSSE3 unit:"
    head -20 "$work/stray"
    status=1
  fi
  if [ -s "$work/shared" ]; then
    echo "$program: SSSE3 instructions in functions that baseline units define too:"
    head -20 "$work/shared"
    status=1
  fi
  [ ! -s "$work/stray" ] && [ ! -s "$work/shared" ] &&
    echo "$(basename "$program"): $count functions hold SSSE3 instructions, all of SSSE3 units only"
done
if [ "$total" -eq 0 ]; then
  echo "no SSSE3 instruction found in any program: the scan is broken"
  status=1
fi
exit "$status"
