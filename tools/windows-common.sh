# Shared by tools/windows-tests.sh and tools/windows-package.sh (sourced, from the repository's
# top folder): the cross tools, the Qt for Windows and the Windows build of the whole program.

windows_compiler=x86_64-w64-mingw32-g++-posix
windows_packages=(g++-mingw-w64-x86-64-posix wine64)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# The MinGW runtime DLLs that the Qt DLLs and the program load.
mingw_runtime_dlls() {
    local dll
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        realpath "$("$windows_compiler" -print-file-name="$dll")"
    done
}

# Wine sees the build machine's root as drive Z:.
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

# Configures (once) and builds the whole program for Windows in $1 against the Qt prefix $2,
# as build type $3 (default RelWithDebInfo); further arguments name the targets (default all).
build_for_windows() {
    local build=$1 qt=$2 type=${3:-RelWithDebInfo} launcher=() generator=() targets=()
    shift $(($# < 3 ? $# : 3))
    (($#)) && targets=(--target "$@")
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    [[ ! -f $build/CMakeCache.txt ]] && generator=(-G Ninja)
    mkdir -p "$build"
    timeout 300 cmake -S . -B "$build" "${generator[@]}" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE="$type" -DVELQOR_CORE_ONLY=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log"; return 1; }
    timeout 3000 cmake --build "$build" -j"$(nproc)" "${targets[@]}"
}
