#!/usr/bin/env bash
# Usage: no_ssse3_in_baseline.sh OBJDUMP OBJECT...  (a ;-separated list is fine)
# Fails when an object file of kernels/blit/ not built from a *_ssse3.cpp unit
# holds an SSSE3 instruction; the SSSE3 units must hold some, which shows that
# the scan finds them.
set -euo pipefail
objdump=$1
shift
ssse3='[[:space:]]v?(pshufb|pmaddubsw|palignr|pabs[bwd]|phadd(w|d|sw)|phsub(w|d|sw)|pmulhrsw|psign[bwd])[[:space:]]'
baseline=0
ssse3_units=0
status=0
for object in $(echo "$*" | tr ';' ' '); do
  case "$object" in
    */blit/*) ;;
    *) continue ;;
  esac
  found=$("$objdump" -d --no-show-raw-insn "$object" | grep -cE "$ssse3" || true)
  case "$object" in
    *_ssse3.cpp.o)
      ssse3_units=$((ssse3_units + 1))
      if [ "$found" -eq 0 ]; then
        echo "no SSSE3 instruction found in $object: the scan is broken"
        status=1
      fi
      ;;
    *)
      baseline=$((baseline + 1))
      if [ "$found" -ne 0 ]; then
        echo "$object holds $found SSSE3 instructions:"
        "$objdump" -d --no-show-raw-insn "$object" | grep -E "$ssse3" | head -20
        status=1
      fi
      ;;
  esac
done
if [ "$baseline" -eq 0 ] || [ "$ssse3_units" -eq 0 ]; then
  echo "expected baseline and SSSE3 objects of kernels/blit/, got $baseline and $ssse3_units"
  status=1
fi
[ "$status" -eq 0 ] && echo "$baseline baseline objects of kernels/blit/ hold no SSSE3 instruction"
exit "$status"
