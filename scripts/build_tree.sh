# Sourced by scripts/start and scripts/test: the one build tree they share
# and how it is configured, so that neither compiles what the other built.
# Debug with warnings as errors, as the tests want it; the shell runs the
# same from it. Also the filter that shows scripts/start's build progress.
brannix_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$brannix_top/scripts/needs.sh"

brannix_configure() {
  cmake -S "$brannix_top" -B "$1" -DCMAKE_BUILD_TYPE=Debug -DBRANNIX_WERROR=ON -DBUILD_TESTING=ON
}

# Filters a build's output onto standard error: only the steps that compile
# or link, under the heading $1 shown before the first of them, so an
# up-to-date tree says nothing. Each line is passed on as it comes (a
# filter that reads ahead in blocks would sit on them while the build runs).
brannix_show_progress() {
  local said= line
  local step='^\[ *[0-9]+(%|/[0-9]+)\] (Building|Linking)'
  while IFS= read -r line; do
    [[ $line =~ $step ]] || continue
    [ -n "$said" ] || { printf '%s\n' "$1" >&2; said=1; }
    printf '%s\n' "$line" >&2
  done
}
