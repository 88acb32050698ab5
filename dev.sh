#!/usr/bin/env bash
# Set up, build and start Zyrkola, or run all its tests, on Debian 12.
#   ./dev.sh run     install what is missing, build, start the program
#   ./dev.sh test    install what is missing, build, run every test
#   ./dev.sh bench   install what is missing, build, run the benchmarks
#   ./dev.sh asan    install what is missing, build the tests with AddressSanitizer and
#                    UndefinedBehaviorSanitizer into build-asan/ and run them with leak detection
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev zlib1g-dev libgtest-dev
          libbenchmark-dev libxcb1-dev fonts-liberation qt6-translations-l10n xvfb xdotool
          imagemagick appstream desktop-file-utils x11-utils shared-mime-info parallel
          poppler-utils pkg-config libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
          libgif-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
        "${missing[@]}"
}

build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build
}

case "${1:-}" in
run)
    install_missing
    build
    exec ./build/app/zyrkola
    ;;
test)
    install_missing
    build
    ctest --test-dir build --output-on-failure
    ;;
bench)
    install_missing
    build
    ./build/bench/zyrkola_bench
    ;;
asan)
    install_missing
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build build-asan --target runtime_tests gui_tests zyrkola
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1
    ./build-asan/tests/runtime_tests
    QT_QPA_PLATFORM=offscreen LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ./build-asan/tests/gui_tests
    ;;
*)
    echo "usage: $0 run|test|bench|asan" >&2
    exit 2
    ;;
esac
