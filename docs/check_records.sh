#!/usr/bin/env bash
# Keeps docs/records.md true: every public field of the records a game sets
# has a row "| `field` |" in its record's section ("### `Record`"), in
# declaration order, and every enumerator of the enums a game names appears
# in its section.
#   check_records.sh <engine source dir>
set -euo pipefail
root=$1
doc="$root/docs/records.md"
engine="$root/zunt_engine/src"
headers=(
  "$engine/ecs/components/render_state_component.hpp"
  "$engine/ecs/components/camera_component.hpp"
  "$engine/ecs/components/transform_component.hpp"
  "$engine/resources/pbr_material.hpp"
  "$engine/ecs/components/audio_source_component.hpp"
  "$engine/ecs/components/audio_listener_component.hpp"
  "$engine/ecs/components/input_component.hpp"
  "$root/zunt_platform/src/input/key_code.hpp"
)
structs="RenderStateComponent DirectionalLight TransformComponent CameraComponent CameraAspect LookAt Viewport PBRMaterial AudioSourceComponent AudioListenerComponent"
enums="AspectMode MouseButtonIndex KeyCode SoundType"

# The lines of the section of `record`, up to the next heading.
section() {
  awk -v heading="### \`$1\`" '
    $0 == heading { inside = 1; next }
    inside && /^#/ { exit }
    inside { print }' "$doc"
}

missing=0
for record in $structs $enums; do
  members=$(awk -v names="$record" -f "$root/docs/record_fields.awk" "${headers[@]}" | cut -d' ' -f2)
  if [ -z "$members" ]; then
    echo "no fields found for $record in the headers"
    missing=1
    continue
  fi
  text=$(section "$record")
  if [ -z "$text" ]; then
    echo "docs/records.md has no section ### \`$record\`"
    missing=1
    continue
  fi
  if [[ " $structs " == *" $record "* ]]; then
    rows=$(printf '%s\n' "$text" | sed -n 's/^| `\([A-Za-z0-9_]*\)` |.*/\1/p')
    if [ "$rows" != "$members" ]; then
      echo "docs/records.md: the rows of $record are not its fields in declaration order"
      diff <(printf '%s\n' "$members") <(printf '%s\n' "$rows") | sed -n 's/^</  missing or out of place: /p; s/^>/  not a field here: /p'
      missing=1
    fi
  else
    listed=$(grep -oE '`[A-Za-z0-9_]+`' <<<"$text" | tr -d '`' | sort -u)
    absent=$(comm -23 <(printf '%s\n' "$members" | sort -u) <(printf '%s\n' "$listed"))
    for name in $absent; do
      echo "docs/records.md: $record does not list $name"
      missing=1
    done
  fi
done
[ "$missing" -eq 0 ] && echo "every field is listed"
exit "$missing"
