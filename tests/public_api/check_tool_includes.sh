#!/bin/sh
# Fails when a source of the tool includes a header that is neither public
# (<kavex/...>) nor its own: a quoted include must name a file of the tool
# (beside the including file or from the tool's root), and an angle include
# must not name a folder of the library or the simulator. Each one is named.
#   check_tool_includes.sh TOOL_DIR
set -eu
root=${1%/}
[ -d "$root" ] || { echo "no folder $root"; exit 2; }
sources=$(find "$root" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
[ -n "$sources" ] || { echo "no sources below $root"; exit 2; }
# The files of the tool, then its include lines as "FILE:#include X".
{
    find "$root" -type f | sed 's/^/file /'
    printf '%s\n' "$sources" | tr '\n' '\0' | xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true
} | awk -v root="$root" '
# a/./b and a/b/../c made plain, so that they match the listed files.
function plain(p,    n, parts, out, i, k) {
    n = split(p, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "." || (parts[i] == "" && i > 1)) continue
        if (parts[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
        out[++k] = parts[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
    return p
}
/^file / { own[plain(substr($0, 6))] = 1; next }
{
    colon = index($0, ":#")
    if (!colon) colon = index($0, ":")
    file = substr($0, 1, colon - 1)
    line = substr($0, colon + 1)
    if (!match(line, /[<"][^>"]+[>"]/)) next
    inc = substr(line, RSTART, RLENGTH)
    name = substr(inc, 2, length(inc) - 2)
    dir = file; sub(/\/[^\/]*$/, "", dir)
    if (substr(inc, 1, 1) == "\"") {
        if (!(plain(dir "/" name) in own) && !(plain(root "/" name) in own)) {
            print file ": includes " inc ", which is not the tool'"'"'s own header (use the public <kavex/...> headers)"
            bad++
        }
    } else if (name ~ /^(support|usb|memory|families|sim|waveform|device|hardware|wavefiles|firmware|api)\//) {
        print file ": includes " inc ", an internal header of the library or the simulator"
        bad++
    }
}
END {
    if (bad) { printf "%d include(s) of non-public headers\n", bad; exit 1 }
    print "every include of the tool is public or its own"
}'
