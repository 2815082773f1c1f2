# Sourced by the build scripts: settings every build of the project shares.
#
# A compiler cache shared by every clone of the project: paths under the
# clone are hashed relative to it, and the compiler is recognised by its
# content, so a fresh clone in another folder hits what an earlier one built.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_COMPILERCHECK="${CCACHE_COMPILERCHECK:-content}"
