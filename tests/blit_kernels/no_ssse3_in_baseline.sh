#!/usr/bin/env bash
# Usage: no_ssse3_in_baseline.sh OBJDUMP OBJECT...  (a ;-separated list is fine)
# Fails when a kernel object not built from a *_ssse3.cpp unit holds an SSSE3
# instruction: the SSE2 members, the dispatchers of both sets (the SSE2
# same-size dispatcher among them), the entries and the probe all run on
# processors without SSSE3. The SSSE3 units together must hold some (a
# dispatcher unit alone may hold none), which shows that the scan finds them.
set -euo pipefail
objdump=$1
shift
ssse3='[[:space:]]v?(pshufb|pmaddubsw|palignr|pabs[bwd]|phadd(w|d|sw)|phsub(w|d|sw)|pmulhrsw|psign[bwd])[[:space:]]'
baseline=0
ssse3_units=0
in_ssse3_units=0
status=0
for object in $(echo "$*" | tr ';' ' '); do
  found=$("$objdump" -d --no-show-raw-insn "$object" | grep -cE "$ssse3" || true)
  case "$object" in
    *_ssse3.cpp.o)
      ssse3_units=$((ssse3_units + 1))
      in_ssse3_units=$((in_ssse3_units + found))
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
  echo "expected baseline and SSSE3 kernel objects, got $baseline and $ssse3_units"
  status=1
elif [ "$in_ssse3_units" -eq 0 ]; then
  echo "no SSSE3 instruction found in the $ssse3_units SSSE3 units: the scan is broken"
  status=1
fi
[ "$status" -eq 0 ] && echo "$baseline baseline kernel objects hold no SSSE3 instruction"
exit "$status"
