# Sourced by scripts/start and scripts/test: the one build tree they share
# and how it is configured, so that neither compiles what the other built.
# Debug with warnings as errors, as the tests want it; the shell runs the
# same from it.
brannix_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

brannix_configure() {
  cmake -S "$brannix_top" -B "$1" -DCMAKE_BUILD_TYPE=Debug -DBRANNIX_WERROR=ON -DBUILD_TESTING=ON
}
