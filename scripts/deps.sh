#!/usr/bin/env bash
# Makes sure the Debian packages the project builds and tests with are installed.
# As root it installs what is missing; otherwise it prints the one line to run.
#   scripts/deps.sh          building and testing
#   scripts/deps.sh --fuzz   also clang and libFuzzer's runtime (scripts/fuzz.sh)
#   scripts/deps.sh --windows  also MinGW-w64, GoogleTest's sources and Wine (scripts/test.sh --windows)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev libmodbus-dev valgrind
  libtomlplusplus-dev libcli11-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libxcb1-dev
  iproute2 util-linux
  python3-pytest python3-venv python3-setuptools python3-wheel python3-mypy python3-tomlkit
  libmosquitto-dev nlohmann-json3-dev mosquitto mosquitto-clients openssl
  tshark
)
# clang only recommends libclang-rt-14-dev, which holds libFuzzer's runtime,
# and recommendations are not installed: it is named here.
for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # The cross compiler with the posix thread model (std::thread), GoogleTest
    # built from source with it, and Wine to run the programs without a display.
    --windows) packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                          googletest wine wine64) ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # tshark asks whether non-root users may capture; the dissector's test only reads files.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The mosquitto package starts the system's broker; the tests start brokers
  # of their own and never use it, so it is stopped and not started at boot.
  if [[ " ${missing[*]} " == *" mosquitto "* ]] && [ -d /run/systemd/system ]; then
    systemctl disable --now mosquitto.service >/dev/null 2>&1 &&
      echo "Stopped and disabled the system's mosquitto service (start it with: systemctl enable --now mosquitto)"
  fi
else
  echo "Missing packages. Install them with:" >&2
  echo "  echo 'wireshark-common wireshark-common/install-setuid boolean false' | sudo debconf-set-selections" >&2
  echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  [[ " ${missing[*]} " == *" mosquitto "* ]] &&
    echo "  sudo systemctl disable --now mosquitto.service   # the tests start brokers of their own" >&2
  exit 1
fi
