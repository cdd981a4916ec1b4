#!/usr/bin/env bash
# A short demonstration of the library through the host tool: one host record
# for each algorithm ID of the example configuration, each shown with the
# command that asks for it and the answer. Usage: demo.sh TOOL [TOOL OPTIONS]
set -uo pipefail
tool=$1
shift

run_case() {
  local note=$1 id=$2 record=$3 status
  shift 3
  echo "# $note"
  echo "\$ ecu-identify $id '$record'"
  "$tool" "$@" "$id" "$record" 2>&1
  status=$?
  [ "$status" -eq 0 ] || echo "(exit status $status)"
  echo
  # Any status but 0 or 1 means the tool could not run the case.
  [ "$status" -le 1 ]
}

failed=0
run_case "algorithm 1: the one candidate that expects the ECU's ISO code" 1 \
  '1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712' "$@" || failed=1
run_case "algorithm 2: reads the record but never answers" 2 \
  '1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711' "$@" || failed=1
run_case "algorithm 10: the most specific candidate that agrees with all its versions" 10 \
  '3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44' "$@" || failed=1
run_case "algorithm 11: of the candidates whose parameters all agree, the one expecting most" 11 \
  '2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2' "$@" || failed=1
run_case "algorithm 20: the candidate expecting both the DIAG value and the MB number" 20 \
  '2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|51|M_DIAG|1|DIAG|0x4021' "$@" || failed=1
exit "$failed"
