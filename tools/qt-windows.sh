#!/usr/bin/env bash
# Gives a Qt for 64-bit Windows (Qt 6.4.2 qtbase: Core, Gui, Widgets, Test and the plugins the
# program needs), cross-built with Debian's MinGW-w64, and prints its prefix on standard output.
#
#   1. VELQOR_QT_WINDOWS, when set, is that prefix; it is only checked.
#   2. Else the cache, ${XDG_CACHE_HOME:-$HOME/.cache}/velqor/qt-6.4.2-mingw64, once filled.
#   3. The cache is filled from the archive VELQOR_QT_WINDOWS_ARCHIVE (qt-6.4.2-mingw64.tar.xz,
#      a prefix packed by this script's --pack) when that is given and exists; a few seconds.
#   4. Else it is built from Debian 12's own qt6-base source package: about 40 minutes here
#      (2 cores), in a work folder beside the cache that later runs reuse.
#
# Usage: tools/qt-windows.sh [--no-build] [--pack FILE]
#   --no-build   fail (status 3) rather than start the long build from source
#   --pack FILE  also pack the prefix as FILE (.tar.xz), the form VELQOR_QT_WINDOWS_ARCHIVE takes
# Progress goes to standard error. Installs the packages it needs (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source tools/windows-common.sh

qt_version=$qt_windows_version
debian_version=$qt_version+dfsg-10
name=$qt_windows_name
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/velqor
cache=$cache_root/$name

no_build=0
pack=""
while (($#)); do
    case $1 in
    --no-build) no_build=1 ;;
    --pack) pack=$(realpath -m "${2:?--pack needs a file}"); shift ;;
    *) fail "unknown argument '$1' (usage: tools/qt-windows.sh [--no-build] [--pack FILE])" ;;
    esac
    shift
done

# A usable prefix has Qt's CMake packages, the DLLs and the plugins the program ships.
check_prefix() {
    local prefix=$1 f
    for f in lib/cmake/Qt6/Qt6Config.cmake lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake \
             lib/cmake/Qt6Test/Qt6TestConfig.cmake bin/Qt6Core.dll bin/Qt6Gui.dll \
             bin/Qt6Widgets.dll bin/Qt6Test.dll plugins/platforms/qwindows.dll \
             plugins/platforms/qoffscreen.dll plugins/styles/qwindowsvistastyle.dll \
             plugins/imageformats/qico.dll; do
        [[ -f $prefix/$f ]] || { say "$prefix lacks $f"; return 1; }
    done
}

finish() {
    local prefix=$1
    if [[ -n $pack ]]; then
        say "packing $prefix as $pack"
        mkdir -p "$(dirname "$pack")"
        tar -C "$(dirname "$prefix")" -cJf "$pack.part" "$(basename "$prefix")"
        mv "$pack.part" "$pack"
        say "sha256 $(sha256sum "$pack" | cut -d' ' -f1)"
    fi
    echo "$prefix"
    exit 0
}

if [[ -n ${VELQOR_QT_WINDOWS:-} ]]; then
    check_prefix "$VELQOR_QT_WINDOWS" || fail "VELQOR_QT_WINDOWS=$VELQOR_QT_WINDOWS is not a usable Qt prefix"
    finish "$(realpath "$VELQOR_QT_WINDOWS")"
fi

# The cache counts as filled only once the stamp is written, after a complete fill.
stamp=$cache/.velqor-filled
if [[ -f $stamp ]] && check_prefix "$cache"; then
    finish "$cache"
fi
mkdir -p "$cache_root"

archive=${VELQOR_QT_WINDOWS_ARCHIVE:-}
if [[ -n $archive && -f $archive ]]; then
    tools/install-packages.sh xz-utils >&2
    say "unpacking $archive (sha256 $(sha256sum "$archive" | cut -d' ' -f1))"
    unpack=$(mktemp -d "$cache_root/unpack.XXXXXX")
    tar -C "$unpack" -xJf "$archive"
    check_prefix "$unpack/$name" || { rm -rf "$unpack"; fail "$archive does not hold $name/"; }
    rm -rf "$cache"
    mv "$unpack/$name" "$cache"
    rmdir "$unpack"
    touch "$stamp"
    finish "$cache"
fi
[[ -n $archive ]] && say "no archive at $archive"

if ((no_build)); then
    say "no Qt for Windows: not in $cache, no archive, and --no-build"
    exit 3
fi

# ---- built from Debian's source -----------------------------------------------------------
work=$cache_root/build-$name
say "building Qt $qt_version for Windows from Debian's qt6-base $debian_version in $work"
say "(about 40 minutes on 2 cores; logs in $work)"
tools/install-packages.sh g++-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev xz-utils >&2
mkdir -p "$work"
cd "$work"

# The source comes through apt with a private list of source entries (the system's own sources
# with deb-src), so the machine's apt configuration stays as it is.
source_dir=qtbase-everywhere-src-$qt_version
if [[ ! -f $source_dir/.velqor-unpacked ]]; then
    mkdir -p apt/lists/partial apt/archives/partial
    sources=$work/apt/sources.list
    : >"$sources"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" >>"$sources"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$work/apt/$(basename "$f")"
    done
    apt_private=(-o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=$work/apt"
                 -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::Archives=$work/apt/archives")
    apt-get "${apt_private[@]}" update -q >apt-update.log 2>&1 || { cat apt-update.log >&2; fail "apt-get update failed"; }
    apt-get "${apt_private[@]}" source --download-only "qt6-base=$debian_version" \
        >apt-source.log 2>&1 || { cat apt-source.log >&2; fail "cannot fetch qt6-base $debian_version"; }
    rm -rf "$source_dir"
    tar xf "qt6-base_$qt_version+dfsg.orig.tar.xz"
    touch "$source_dir/.velqor-unpacked"
fi

# Qt 6.4.2's Windows platform plugin asks for dynamic OpenGL loading even with OpenGL off:
# that one condition is narrowed. Checked, so a changed source cannot slip through unpatched.
plugin_window=$source_dir/src/plugins/platforms/windows/qwindowswindow.cpp
sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$plugin_window"
grep -q '^#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)$' "$plugin_window" ||
    fail "$plugin_window: the dynamic OpenGL condition was not found; the source differs"

# Installed into a fresh folder and moved into the cache only when complete.
prefix=$work/$name
rm -rf "$prefix"
# Debian's source leaves out src/3rdparty/wintab (its licence), which tablet support in the
# Windows platform plugin needs: tablet events off.
cmake -S "$source_dir" -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_icu=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF >configure.log 2>&1 ||
    { tail -40 configure.log >&2; fail "configuring Qt failed (log: $work/configure.log)"; }
cmake --build build --parallel "$(nproc)" >build.log 2>&1 ||
    { tail -40 build.log >&2; fail "building Qt failed (log: $work/build.log)"; }
cmake --install build >install.log 2>&1 ||
    { tail -40 install.log >&2; fail "installing Qt failed (log: $work/install.log)"; }
x86_64-w64-mingw32-strip --strip-unneeded "$prefix"/bin/*.dll "$prefix"/plugins/*/*.dll
check_prefix "$prefix" || fail "the built prefix is incomplete"
rm -rf "$cache"
mv "$prefix" "$cache"
touch "$stamp"
say "Qt for Windows is in $cache (the work folder $work can go)"
finish "$cache"
