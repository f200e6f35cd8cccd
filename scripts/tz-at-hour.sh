#!/usr/bin/env bash
# Prints a POSIX TZ value under which the local hour is now HOUR (0-23), so a
# test run can be made at any hour of the day: TZ=$(scripts/tz-at-hour.sh 3).
set -euo pipefail
hour=${1:?usage: tz-at-hour.sh HOUR}
now=$(date -u +%H)
offset=$(( (hour - 10#$now + 48) % 24 ))
[ $offset -gt 12 ] && offset=$((offset - 24))
# POSIX counts the offset west of UTC: UTC+5 is written "-5".
printf '<T%+03d>%d\n' "$offset" "$((-offset))"
