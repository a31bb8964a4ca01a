#!/usr/bin/env bash
# The point-set graph the game API guide shows cooks as the guide says: fed a
# cube for its rock.obj, it gives rock.dag.fx.bin with two groups (tags 0
# and 1), the second of 50 points.
#   check_point_set_graph.sh <engine dir> <zunt_cook>
set -euo pipefail
engine=$1
cook=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zunt-doc-graph-XXXXXX")
trap 'rm -rf "$work"' EXIT

awk '/^```ron[ \t]*$/ { inside = 1; next } /^```/ { inside = 0 } inside' \
  "$engine/docs/game-api.md" >"$work/rock.dag.ron"
[ -s "$work/rock.dag.ron" ] || { echo "FAILED: docs/game-api.md shows no point-set graph" >&2; exit 1; }
cp "$engine/examples/minimal/res/models/cube.obj" "$work/rock.obj"
"$cook" "$work" >"$work/cook.txt" 2>&1 || { cat "$work/cook.txt" >&2; exit 1; }

fx="$work/rock.dag.fx.bin"
read -r version groups < <(od -An -tu2 -j4 -N4 "$fx")
[ "$(head -c 4 "$fx")" = ZFXB ] && [ "$version" = 3 ] && [ "$groups" = 2 ] ||
  { echo "FAILED: rock.dag.fx.bin is not a point set of two groups (version $version, $groups groups)" >&2; exit 1; }
# The first group: tag 0, then its point count; its positions, normals and
# texture coordinates follow, then the second group's tag and count.
read -r first < <(od -An -tu4 -j9 -N4 "$fx")
offset=$((13 + 12 * first + 1 + 12 * first + 1 + 1 + 8 * first))
read -r tag < <(od -An -tu1 -j"$offset" -N1 "$fx")
read -r count < <(od -An -tu4 -j$((offset + 1)) -N4 "$fx")
[ "$tag" = 1 ] && [ "$count" = 50 ] ||
  { echo "FAILED: the second group has tag $tag and $count points, not tag 1 and 50" >&2; exit 1; }
echo "the guide's graph cooks: $first points of tag 0, $count of tag 1"
