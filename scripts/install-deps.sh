#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again; never asks questions.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config git clang-16 libclang-rt-16-dev clang-format python3
  # names in the sanitizer builds' reports
  llvm-16
  # tests and benchmarks (openssl makes the certificate of the local crash-report endpoint)
  libgtest-dev libgmock-dev googletest libbenchmark-dev openssl
  # an independent PNG reader of the impostor baker's sheets
  python3-pil
  # archives and compression
  libstorm-dev libbz2-dev zlib1g-dev libdeflate-dev libzip-dev
  # function names in crash reports, from the programs' own symbols
  libdw-dev
  # formatting, logging, data formats, command lines
  libfmt-dev libspdlog-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev
  # platform, images, scripting
  libsdl2-dev libsdl2-image-dev libpng-dev libwebp-dev libstb-dev liblua5.4-dev
  # threads and tasks
  libtbb-dev
  # networking and crypto
  libboost-dev libasio-dev libssl-dev libsodium-dev
  # models
  libtinygltf-dev libmeshoptimizer-dev
  # ray casts: the outside reference of the camera collision tests and benchmarks
  libembree-dev
  # audio (ALSA's and Wayland's headers for their error handlers: their chatter goes to the log)
  libsndfile1-dev libspeexdsp-dev libasound2-dev libwayland-dev
  # text
  libfreetype-dev libharfbuzz-dev fonts-dejavu-core
  # GPU: Vulkan, software driver, validation layers, shader compiler, virtual display
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools glslang-dev glslang-tools spirv-tools xvfb xauth
  # key presses into the virtual display for end-to-end runs (the host's and the launcher's)
  xdotool
  # the launcher's window (its toolkit on SDL2 and OpenGL) and its display test's screen capture
  libimgui-dev libgl-dev libx11-dev
)
# The validators run on Node.js; a machine that already has node with npm keeps its own.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# Independent validators used by the converter tests, kept inside the tree's own tool folder. The tests
# that need them skip without them; with CI set a missing validator fails the run instead, so that a CI
# machine whose npm cannot reach its registry does not pass with those checks unrun.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools="$here/.tools/node"
validators_present() { [ -d "$tools/node_modules/gltf-validator" ] && [ -d "$tools/node_modules/ktx-parse" ]; }
if ! validators_present; then
  mkdir -p "$tools"
  (cd "$tools" && npm install --silent --no-audit --no-fund --prefix "$tools" gltf-validator ktx-parse </dev/null) || true
  if ! validators_present; then
    if [ -n "${CI:-}" ]; then
      echo "error: could not install the npm validators; CI is set, so the tests that need them may not be skipped" >&2
      exit 1
    fi
    echo "warning: could not install the npm validators; tests that need them are skipped"
  fi
fi
