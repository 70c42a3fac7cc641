#!/usr/bin/env bash
# The floors of the source tree: every file includes headers of its own
# room and of rooms on lower floors only, so that every call goes down,
# never up or sideways. A room is a folder (src/<room>, or fuzz, bench,
# packaging, sample); a folder's unit tests (*_test.cc) are a room of their
# own above the test support, which itself stands above the code it tests.
#
#   floors_test.sh SOURCE_DIR [--list]
#
# --list prints each arrow (room -> room, how many files) and each room's
# floor instead of checking.
set -uo pipefail
source_dir=$1
cd "$source_dir" || exit 2
declare -A floor=(
  [os]=1 [fixed]=1
  [diag]=2
  [kvfiletool]=3
  [tool]=4 [check]=4
  [testing]=5 [packaging]=5
  [end_to_end]=6 [fuzz]=6 [bench]=6 [sample]=6 [tests]=6
)
declare -A arrows=()
violations=0
while IFS= read -r file; do
  room=${file#src/}
  room=${room%%/*}
  [[ -n ${floor[$room]:-} ]] || continue
  [[ $file == *_test.cc ]] && room="$room tests"
  own_floor=${floor[${room#* }]}
  [[ $room == *" tests" ]] && own_floor=${floor[tests]}
  while IFS= read -r target; do
    [[ -n ${floor[$target]:-} && $target != "${room% tests}" ]] || continue
    arrows["$room -> $target"]=$((${arrows["$room -> $target"]:-0} + 1))
    if ((floor[$target] >= own_floor)); then
      echo "FAIL: $file ($room, floor $own_floor) includes $target (floor ${floor[$target]})" >&2
      violations=$((violations + 1))
    fi
  done < <(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
done < <(find src fuzz bench packaging sample -type f \( -name '*.h' -o -name '*.cc' -o -name '*.c' \) |
           sort)
if [[ ${2:-} == --list ]]; then
  for arrow in "${!arrows[@]}"; do echo "$arrow (${arrows[$arrow]})"; done | sort
  for room in "${!floor[@]}"; do echo "floor ${floor[$room]}: $room"; done | sort
  exit 0
fi
((violations == 0)) || exit 1
echo "floors: ${#arrows[@]} arrows between rooms, every one down"
