#!/usr/bin/env bash
# Cross-builds Quorvel for 64-bit Windows on Debian 12 and runs its tests
# under Wine, headless, in a Wine prefix of the build's own.
#   scripts/windows.sh            build and test
#   scripts/windows.sh --package  then, when every test passed, make
#                                 build-windows/quorvel-VERSION-windows-x64.zip
#                                 and the installer beside it (.msi)
#
# Built so far: the platform layer, the link and the core as libraries,
# quorvel-cli.exe, quorvel.exe (the window) with its tests, the platform's
# tests, and the link's and core's tests that Wine can run
# (tests/CMakeLists.txt says which it cannot, and why).
# The socket tests use loopback only, through the prefix's own wineserver.
# Wine 8 makes no AF_UNIX socket: the local channel's tests prove its peer
# check with a faked peer there, and carry messages only on a Windows that
# makes such sockets.
#
# Installs what it needs (mingw-w64's posix-threads toolchain, Wine, CMake,
# Ninja, CLI11, GoogleTest's sources); builds RE2 (from Debian's own source
# package) and GoogleTest (from /usr/src/googletest) for mingw into
# build-windows-deps/, which a later run reuses while the compiler and
# GoogleTest's sources stay the same (remove the folder to build both anew);
# takes a Qt for Windows (windows_qt below says which); then configures,
# builds and tests the `windows` preset in build-windows/,
# and tries quorvel-cli.exe and quorvel.exe against the simulated target,
# built for Linux in build-windows-sim/.
set -euo pipefail
cd "$(dirname "$0")/.."
package=false
case "${1:-}" in
"") ;;
--package) package=true ;;
*)
    sed -n '2,7p' "$0" >&2
    exit 2
    ;;
esac
source_dir=$(pwd)
deps=$source_dir/build-windows-deps
build=$source_dir/build-windows
toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake
# perl, python3-six and unicode-data make the tables that Debian's RE2 source
# leaves out, as Debian's own build of it does.
# The rest build the Linux simulated target that quorvel-cli.exe is tried
# against, and make the namespaces of that run.
packages=(g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build dpkg-dev xz-utils
    perl python3 python3-six unicode-data googletest libcli11-dev
    g++ pkg-config libre2-dev libgtest-dev libgmock-dev libbenchmark-dev iproute2)
# The window: Debian's moc, rcc and uic and their CMake packages serve the Qt
# for Windows, which comes packed with zstd; its tests draw with the fonts
# the dialogs are laid out for.
packages+=(qt6-base-dev qt6-base-dev-tools zstd fonts-liberation2 fonts-dejavu-core)
# For --package: Qt Svg's licence notice as Debian ships it, and the installer's
# maker (wixl) and checker (msiinfo).
packages+=(libqt6svg6 wixl msitools)
# The window's end-to-end run: an X server of its own, X input, and looks
# at its pixels.
packages+=(xvfb xdotool imagemagick x11-utils)

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "$0 installs Debian packages and needs root or sudo for that." >&2
    exit 1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# What the cached libraries were built from: a new compiler or new sources
# build them again.
stamp="$(x86_64-w64-mingw32-g++-posix --version | head -n 1)
googletest $(dpkg-query -W -f='${Version}' googletest)"

# RE2 from Debian 12's own source package. Debian's sources list names no
# source packages by default, so an entry for them is put beside it; written
# whole each time, so a second run changes nothing.
build_re2() {
    "${as_root[@]}" tee /etc/apt/sources.list.d/quorvel-bookworm-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    "${as_root[@]}" apt-get update -qq
    rm -rf "$deps/re2-source" "$deps/re2-build"
    mkdir -p "$deps/re2-source"
    (cd "$deps/re2-source" && apt-get source -qq re2)
    local src
    src=$(find "$deps/re2-source" -mindepth 1 -maxdepth 1 -type d -name 're2-*' | head -n 1)
    perl "$src/re2/make_perl_groups.pl" >"$src/re2/perl_groups.cc"
    for table in casefold groups; do
        (cd "$src/re2" && /usr/bin/python3 "make_unicode_$table.py" >"unicode_$table.cc")
    done
    cmake -S "$src" -B "$deps/re2-build" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/prefix" \
        -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF >/dev/null
    cmake --build "$deps/re2-build"
    cmake --install "$deps/re2-build" >/dev/null
}

build_googletest() {
    rm -rf "$deps/googletest-build"
    cmake -S /usr/src/googletest -B "$deps/googletest-build" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON >/dev/null
    cmake --build "$deps/googletest-build"
    cmake --install "$deps/googletest-build" >/dev/null
}

if [[ ! -f $deps/stamp || $(cat "$deps/stamp") != "$stamp" ]]; then
    echo "Building RE2 and GoogleTest for Windows into $deps"
    rm -rf "$deps"
    mkdir -p "$deps"
    build_re2
    build_googletest
    echo "$stamp" >"$deps/stamp"
fi

# CLI11 is header-only: Debian's headers and CMake package are put in the
# prefix, so the cross build finds them there and never Linux's /usr/include.
# Copied each run, as cheap as checking them.
rm -rf "$deps/prefix/include/CLI" "$deps/prefix/share/cmake/CLI11"
mkdir -p "$deps/prefix/include" "$deps/prefix/share/cmake"
cp -a /usr/include/CLI "$deps/prefix/include/"
cp -a /usr/share/cmake/CLI11 "$deps/prefix/share/cmake/"

# The zip: quorvel-cli.exe and quorvel.exe, the DLLs they load that Windows
# lacks (found by their imports, so none can be forgotten), the one Qt plugin
# the window loads by name (the windows platform: its style is Fusion, built
# into Qt6Widgets, and its pictures are drawn by Qt6Svg, so no style, image
# format or icon plugin is needed), the licences of everything built into
# them or shipped beside them, and the README for Windows users; then the
# installer, holding the zip's files. The packager's and the installer's own
# cases run first, on programs made for them.
make_package() {
    python3 tests/install/windows_package_test.py
    python3 tests/install/windows_installer_test.py
    local version re2_source qt
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    re2_source=$(find "$deps/re2-source" -mindepth 1 -maxdepth 1 -type d -name 're2-*' | head -n 1)
    qt=$(sed -n 's/^Qt6_DIR:PATH=//p' "$build/CMakeCache.txt")
    qt=$(cd "$qt/../../.." && pwd)
    # Qt's notices are those of Debian's packages of the same Qt: qtbase from
    # the qt6-base source, Qt Svg (its DLL, headers and import library) from
    # qt6-svg.
    local svg=/usr/share/doc/libqt6svg6/copyright
    python3 scripts/windows-package.py --build "$build" --source "$source_dir" \
        --out "$build/quorvel-$version-windows-x64.zip" --readme scripts/windows-readme.txt \
        --compiler x86_64-w64-mingw32-g++-posix --deps "$deps" --deps "$qt" \
        --program cli/quorvel-cli.exe --program ui/quorvel.exe \
        --program "$qt/plugins/platforms/qwindows.dll=platforms/qwindows.dll" --search "$qt/bin" \
        --origin RE2 "$deps/prefix/lib/libre2.a" "$re2_source/debian/copyright" \
        --origin RE2 "$deps/prefix/include/re2" "$re2_source/debian/copyright" \
        --origin CLI11 "$deps/prefix/include/CLI" /usr/share/doc/libcli11-dev/copyright \
        --origin Qt "$qt" /usr/share/doc/qt6-base-dev/copyright \
        --origin "Qt Svg" "$qt/bin/Qt6Svg.dll" "$svg" \
        --origin "Qt Svg" "$qt/include/QtSvg" "$svg" \
        --origin "Qt Svg" "$qt/lib/libQt6Svg.a" "$svg"
    python3 scripts/windows-installer.py --zip "$build/quorvel-$version-windows-x64.zip" \
        --version "$version" --icon ui/windows/quorvel.ico \
        --out "$build/quorvel-$version-windows-x64.msi"
}

# The window is built against a Qt for Windows: the user's own when
# QUORVEL_WINDOWS_QT names its prefix (one cross-built for mingw-w64, with
# its lib/cmake/Qt6/qt.toolchain.cmake), else the one packed in
# shared/qt6-mingw beside this checkout, or beside the checkout this one
# was cloned from when that is a folder here (a clone made to try CI's run;
# QUORVEL_WINDOWS_QT_ARCHIVE names another archive), checked against its
# sums and unpacked into
# build-windows-qt/, which a later run reuses while the archive stays the
# same. Qt's toolchain file goes first and chains to the project's.
windows_qt() {
    local qt=${QUORVEL_WINDOWS_QT:-}
    if [[ -z $qt ]]; then
        local packed=shared/qt6-mingw/qt6-mingw-6.4.2.tar.zst
        local archive=${QUORVEL_WINDOWS_QT_ARCHIVE:-}
        local looked=()
        if [[ -z $archive ]]; then
            local origin
            origin=$(git -C "$source_dir" config --get remote.origin.url 2>/dev/null || true)
            local beside=("$source_dir/..")
            if [[ -n $origin && -d $origin ]]; then
                beside+=("$origin/..")
            fi
            for folder in "${beside[@]}"; do
                looked+=("$(realpath -m "$folder/$packed")")
                if [[ -f $folder/$packed ]]; then
                    archive=$folder/$packed
                    break
                fi
            done
        else
            looked+=("$archive")
        fi
        local cache=$source_dir/build-windows-qt
        if [[ -z $archive || ! -f $archive ]]; then
            echo "$0: no Qt for Windows: none at ${looked[*]}; set QUORVEL_WINDOWS_QT to the" \
                "prefix of one, or QUORVEL_WINDOWS_QT_ARCHIVE to its archive" >&2
            exit 1
        fi
        local sum
        sum=$(sha256sum "$archive" | cut -d ' ' -f 1)
        if [[ ! -f $cache/stamp || $(cat "$cache/stamp") != "$sum" ]]; then
            local sums
            sums=$(dirname "$archive")/SHA256SUMS
            if [[ -f $sums ]] && ! grep -q "^$sum  $(basename "$archive")\$" "$sums"; then
                echo "$0: $archive does not match $sums" >&2
                exit 1
            fi
            echo "Unpacking Qt for Windows into $cache"
            rm -rf "$cache"
            mkdir -p "$cache"
            tar -I zstd -xf "$archive" -C "$cache"
            echo "$sum" >"$cache/stamp"
        fi
        qt=$cache/qt6-mingw
    fi
    local qt_toolchain=$qt/lib/cmake/Qt6/qt.toolchain.cmake
    if [[ ! -f $qt_toolchain ]]; then
        echo "$0: $qt is no Qt for Windows: it has no lib/cmake/Qt6/qt.toolchain.cmake" >&2
        exit 1
    fi
    # CMake keeps a build folder's first toolchain file: one configured with
    # another (before the window was built here, or another Qt) starts anew.
    if [[ -f $build/CMakeCache.txt ]] &&
        ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$qt_toolchain" "$build/CMakeCache.txt"; then
        rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    windows_qt_options=(-DQUORVEL_GUI=ON "-DCMAKE_TOOLCHAIN_FILE=$qt_toolchain"
        "-DQT_CHAINLOAD_TOOLCHAIN_FILE=$toolchain" -DQT_HOST_PATH=/usr
        "-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake")
}
windows_qt

cmake --preset windows -DQUORVEL_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    "${windows_qt_options[@]}" >/dev/null
cmake --build --preset windows

# Headless: no display, and the .NET and browser engines Wine would offer to
# download on a new prefix are switched off. The prefix is made before the
# tests start, so that parallel tests do not race to make it.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot --init
    # The prefix's registry is written when its server ends; a test that
    # reads it must not start before.
    wineserver --wait
fi
# What Wine cannot show, left out here alone (a real Windows runs them):
# - the owner's cases (owner_commands_test, owner_dumps_test): the owner
#   listens on the local channel, an AF_UNIX socket, which Wine 8 does not
#   make;
# - two of the poll loop's: they send datagrams from 127.0.0.2, and Wine
#   sends them from 127.0.0.1 whatever address the socket is bound to.
wine_cannot='^(OwnerCommands|OwnerDumps)\.|^(Boxes/InsideABox|Orders/TwoAttachedDumps|Roots/RunWithRoot|Takers/Displaced|Ways/AskedOffline|Ways/ParkedRun)\.'
wine_cannot+='|^PollLoop\.(TextFromOtherMachinesIsDroppedAndNotedNowAndThen|TextComesFromTheConnectedTargetUntilTheNextConnect)$'
wine_cannot+='|^OwnerTest\.|^CliFileWatch\.AFolderThatGoesAwayEndsTheWatchWithOneWord$'
status=0
ctest --preset windows -j "$(nproc)" -E "$wine_cannot" || status=$?
# The prefix's own server, started for these tests, ends with them.
wineserver --wait

# quorvel-cli.exe against the Linux simulated target, each in a network
# namespace of its own (root only; skipped with a message elsewhere), with a
# copy of this prefix and a server started inside the program's namespace.
sim_build=$source_dir/build-windows-sim
cmake --preset core -B "$sim_build" -DQUORVEL_MANPAGES=OFF >/dev/null
cmake --build "$sim_build" --target quorvel-target-sim
e2e_status=0
python3 tests/e2e/windows_cli_test.py "$build/cli/quorvel-cli.exe" \
    "$sim_build/tools/target-sim/quorvel-target-sim" "$source_dir/scripts" "$WINEPREFIX" \
    "$build/tests/quorvel_ctrl_event.exe" || e2e_status=$?
if [[ $e2e_status -ne 0 && $e2e_status -ne 77 ]]; then
    status=$e2e_status
fi
# quorvel.exe the same way, on an X server of its own (after
# windows_cli_test.py).
e2e_status=0
python3 tests/e2e/windows_window_test.py "$build/ui/quorvel.exe" "$build/wine-with-qt" \
    "$sim_build/tools/target-sim/quorvel-target-sim" "$source_dir/scripts" "$WINEPREFIX" \
    "$build/tests/quorvel_window_console.exe" || e2e_status=$?
if [[ $e2e_status -ne 0 && $e2e_status -ne 77 ]]; then
    status=$e2e_status
fi
if $package; then
    if [[ $status -ne 0 ]]; then
        echo "No zip: the tests did not all pass." >&2
    else
        make_package
    fi
fi
exit "$status"
