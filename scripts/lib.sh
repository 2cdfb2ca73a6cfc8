# Shared by scripts/demo and scripts/test: package check, configure and build.
# Sourced, not run.

kavex_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kavex_jobs=$(nproc 2>/dev/null || echo 2)

# Installs the missing Debian packages of scripts/packages.txt (as root), or
# prints the apt-get line to run and stops.
kavex_ensure_packages() {
  local missing=() pkg
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$kavex_root/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || return 1
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || return 1
  else
    echo "Missing Debian packages. Run this first, then try again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# kavex_build DIR [--target T] [cmake options...]: configure (again when
# options are given, which changes nothing when they are the same), then build
# incrementally: everything, or only target T.
kavex_build() {
  local dir=$1; shift
  local target=()
  if [ "${1:-}" = "--target" ]; then target=(--target "$2"); shift 2; fi
  if [ ! -f "$kavex_root/$dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
    cmake -S "$kavex_root" -B "$kavex_root/$dir" "$@" >/dev/null || return 1
  fi
  cmake --build "$kavex_root/$dir" -j "$kavex_jobs" "${target[@]}" >&2 || return 1
}

# True when clang links a libFuzzer target (clang and libclang-rt-14-dev of
# scripts/packages.txt; a plain clang install lacks the fuzzing runtime).
kavex_fuzz_toolchain() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local dir
  dir=$(mktemp -d) || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$dir/t.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1
  local rc=$?
  rm -rf "$dir"
  return $rc
}
