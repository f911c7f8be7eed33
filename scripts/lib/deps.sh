# Installs the Debian packages a step needs, when any is missing. Sourced by scripts/run, scripts/test and scripts/fuzz.

QUOR_BUILD_PACKAGES=(g++ cmake ninja-build ccache pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev
  libbrotli-dev libsodium-dev libicu-dev
  libcurl4-openssl-dev libssl-dev libarchive-dev libkeybinder-3.0-dev libx11-dev libpocketsphinx-dev)
QUOR_RUN_PACKAGES=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-dejavu-core dbus-x11 libarchive13 libkeybinder-3.0-0
  libpocketsphinx3 pocketsphinx-en-us)
QUOR_TEST_PACKAGES=(googletest libgtest-dev xvfb xauth xcompmgr dbus webkit2gtk-driver chromium x11-utils xdotool
  imagemagick xdg-utils desktop-file-utils appstream libglib2.0-bin python3-gi openbox x11-xserver-utils espeak-ng libespeak-ng-dev sox openssl minisign jq libx11-dev
  pulseaudio pulseaudio-utils)
# The fuzz build (scripts/fuzz): clang with libc++, whose <expected> it compiles, and the fuzzer runtime.
QUOR_FUZZ_PACKAGES=(clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev)
# scripts/bench: Google Benchmark, and curl as the update download's peer.
QUOR_BENCH_PACKAGES=(libbenchmark-dev curl)

quor_missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' || echo "$pkg"
  done
}

quor_install_packages() {
  local missing
  missing=$(quor_missing_packages "$@")
  # Node comes from Debian unless the machine already has one.
  command -v node >/dev/null 2>&1 || missing+=$'\nnodejs'
  command -v npm >/dev/null 2>&1 || missing+=$'\nnpm'
  missing=$(echo "$missing" | sed '/^$/d' | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  echo "Installing: $missing"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "Missing packages ($missing) and no sudo to install them" >&2; return 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing
}

# quor_configure <source> <build dir> [cmake settings...]; quor_build the same, then builds every target.
# Every build goes through the compiler cache, with paths taken relative to the source tree, so builds of the same
# sources with the same flags (the update test build, a second clone) compile each file once. Debug information is
# kept to line tables: enough for any backtrace, and a good part of the compile time less.
quor_configure() {
  local root=$1 build=$2
  shift 2
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=$(command -v cmake);-E;env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache")
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "${launcher[@]}" "$@" >/dev/null
}

quor_build() {
  quor_configure "$@"
  cmake --build "$2" -j 2
}
