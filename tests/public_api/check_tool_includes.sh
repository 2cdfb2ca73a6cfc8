#!/bin/sh
# Fails when a source of the tool includes a header that is neither public
# (<kavex/...>) nor its own: a quoted include must name a file of the tool
# (beside the including file or from the tool's root), and an angle include
# must not name a folder of the library or the simulator. Each one is named.
#   check_tool_includes.sh TOOL_DIR
set -eu
root=$1
[ -d "$root" ] || { echo "no folder $root"; exit 2; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$root" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -exec \
    grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' {} + >"$list" || true
[ -s "$list" ] || { echo "no includes found below $root"; exit 2; }
# FILE:#include X ... -> FILE X
sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"][^>"]+[>"]).*/\1 \2/' "$list" | {
    bad=0
    while read -r file inc; do
        name=$(printf '%s' "$inc" | cut -c2- | sed 's/.$//')
        case "$inc" in
        \"*)
            if [ ! -f "$(dirname "$file")/$name" ] && [ ! -f "$root/$name" ]; then
                echo "$file: includes $inc, which is not the tool's own header (use the public <kavex/...> headers)"
                bad=$((bad + 1))
            fi
            ;;
        \<*)
            case "$name" in
            support/* | usb/* | memory/* | families/* | sim/* | waveform/* | device/* | hardware/* | wavefiles/* | firmware/* | api/*)
                echo "$file: includes $inc, an internal header of the library or the simulator"
                bad=$((bad + 1))
                ;;
            esac
            ;;
        esac
    done
    if [ "$bad" -ne 0 ]; then
        echo "$bad include(s) of non-public headers"
        exit 1
    fi
    echo "every include of the tool is public or its own"
}
