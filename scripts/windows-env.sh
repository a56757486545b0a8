# Sourced with the Qt for Windows prefix as its argument: sets what a cross
# build against that Qt and a run of its programs under Wine need.
#
#   KESTRIM_WINDOWS_CMAKE_ARGS  the arguments that point CMake at the
#                               toolchain and Qt (Qt's own toolchain file,
#                               which loads the project's)
#   KESTRIM_WINDOWS_RUNTIME     the folders of the DLLs every program needs:
#                               Qt's and the MinGW runtime's
#   WINEPATH                    those folders, for programs run under Wine
kestrim_qt="$1"
kestrim_top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTRIM_WINDOWS_CMAKE_ARGS=(
    -DCMAKE_TOOLCHAIN_FILE="$kestrim_qt/lib/cmake/Qt6/qt.toolchain.cmake"
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$kestrim_top/cmake/mingw-w64-x86_64.cmake"
)
KESTRIM_WINDOWS_RUNTIME=(
    "$kestrim_qt/bin"
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
)
WINEPATH=""
for kestrim_dir in "${KESTRIM_WINDOWS_RUNTIME[@]}"; do
    kestrim_dir="$(realpath -m "$kestrim_dir")"
    WINEPATH+="${WINEPATH:+;}Z:${kestrim_dir//\//\\}"
done
export WINEPATH
