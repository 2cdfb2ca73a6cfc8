#!/bin/sh
# Fails when the shared library LIB exports a symbol that belongs to none of
# the scopes ALLOWED lists (std:: template instantiations always pass):
#   check_exports.sh LIB ALLOWED...
# Each ALLOWED file has one entry a line: "scope NAME" passes NAME and everything in it
# (NAME::..., and NAME<...> for a class template), "function NAME" passes that
# name only; '#' starts a comment. Every symbol that fails is named.
set -eu
lib=$1
shift
allowed=$(cat "$@")
command -v nm >/dev/null || { echo "nm not found (binutils)"; exit 2; }
[ -f "$lib" ] || { echo "no library $lib"; exit 2; }
nm -D --defined-only -C "$lib" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | awk -v allowed="$allowed" '
BEGIN {
    n = 0
    lines = split(allowed, entries, "\n")
    for (l = 1; l <= lines; l++) {
        line = entries[l]
        sub(/#.*/, "", line)
        if (split(line, f, " ") < 2) continue
        kind[n] = f[1]; name[n] = f[2]; n++
    }
    split("typeinfo name for |typeinfo for |vtable for |VTT for |construction vtable for |guard variable for |non-virtual thunk to |virtual thunk to |covariant return thunk to ", prefixes, "|")
    bad = 0; total = 0
}
# The qualified name: up to the first "(" outside template brackets.
function qualified(s,    i, c, depth) {
    depth = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "<") depth++
        else if (c == ">") depth--
        else if (c == "(" && depth == 0) return substr(s, 1, i - 1)
    }
    return s
}
{
    total++
    s = $0
    for (again = 1; again; ) {
        again = 0
        for (p in prefixes)
            if (prefixes[p] != "" && index(s, prefixes[p]) == 1) { s = substr(s, length(prefixes[p]) + 1); again = 1 }
    }
    q = qualified(s)
    gsub(/\[abi:[a-z0-9]+\]/, "", q)
    if (q ~ /^(std|__gnu_cxx)::/) next
    if (q ~ /^(_init|_fini|_edata|_end|__bss_start)$/) next
    ok = 0
    for (i = 0; i < n && !ok; i++) {
        if (q == name[i]) ok = 1
        else if (kind[i] == "scope" && (index(q, name[i] "::") == 1 || index(q, name[i] "<") == 1)) ok = 1
    }
    if (!ok) { print "not part of the public API: " $0; bad++ }
}
END {
    if (total == 0) { print "no exported symbols read from the library"; exit 2 }
    if (bad) { printf "%d exported symbol(s) outside the public API\n", bad; exit 1 }
    printf "%d exported symbols, all public\n", total
}'
