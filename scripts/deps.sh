# Installs the Debian packages the build needs, only those that are missing.
# Sourced by run.sh and test.sh.
ROWLARK_PACKAGES=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libicu-dev libsqlite3-dev clang libclang-rt-14-dev qt6-base-dev qt6-translations-l10n)

ensure_deps() {
  local missing=()
  local pkg
  for pkg in "${ROWLARK_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 4; }
