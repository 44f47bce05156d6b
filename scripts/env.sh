# Sourced by the other scripts: the project root, the ccache settings every build shares (so that
# any tree hits what another compiled) and the job count, MORVA_JOBS (default: every core), which
# the nested profile-training build takes too.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
jobs=${MORVA_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
