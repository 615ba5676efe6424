# Sourced by run.sh and test.sh after setup: the CMake options every build
# here shares. ccache, when the machine has it, makes rebuilds of several
# checkouts cheap; without it nothing changes.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$(cd .. && pwd)"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
