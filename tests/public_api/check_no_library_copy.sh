#!/bin/sh
# Fails when an executable holds its own copy of the library or the
# simulator: a strong definition (code or data, not an inline function's weak
# one) in the namespaces DOZ or USB, which only the internal archives bring.
# A program that has one beside the shared libraries runs two library states.
#   check_no_library_copy.sh EXECUTABLE...
set -eu
bad=0
for exe in "$@"; do
    [ -f "$exe" ] || { echo "no executable $exe"; exit 2; }
    copies=$(nm -C --defined-only "$exe" | awk '$2 ~ /^[TDBR]$/' | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' |
             grep -E '^(DOZ|USB)::' || true)
    if [ -n "$copies" ]; then
        n=$(printf '%s\n' "$copies" | wc -l)
        echo "$exe holds $n definition(s) of the library itself (an internal archive is linked), e.g.:"
        printf '%s\n' "$copies" | head -5 | sed 's/^/  /'
        bad=1
    fi
done
[ "$bad" -eq 0 ] || exit 1
echo "no library code inside: $*"
