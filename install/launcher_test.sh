#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses the launcher there as a
# user would, from a folder of their own.
#
#   launcher_test.sh <build tree> <languages...>
set -euo pipefail
build=$1
shift
languages=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for language in "${languages[@]}"; do
  folder=$prefix/lib/brannix/$language
  for file in COMMAND.COM TARROW.EXE TARROW.LNG; do
    [ -f "$folder/$file" ] || fail "$folder/$file is not installed"
  done
  # The catalogue block is still behind the image.
  [ "$(tail -c 8 "$folder/COMMAND.COM")" = "BRANNIX " ] || fail "$folder/COMMAND.COM lost its catalogue"
done

mkdir "$work/home"
cd "$work/home"
echo hello >NOTE.TXT
launcher=$prefix/bin/brannix

# The folder it is run in is C:, the installed programs are Z:, and the
# command goes on to the shell.
out=$(env -u BRANNIX_DRIVES LANG=C "$launcher" /C DIR /B)
[ "$out" = "$(printf 'NOTE.TXT\r')" ] || fail "DIR /B on C: gave: $out"
for language in "${languages[@]}"; do
  out=$(env -u BRANNIX_DRIVES "$launcher" --lang "$language" /C 'IF EXIST Z:\TARROW.EXE ECHO %COMSPEC%')
  [ "$out" = "$(printf 'Z:\\COMMAND.COM\r')" ] || fail "--lang $language: $out"
  # Each language's shell answers with its own catalogue.
  cmp -s <(env -u BRANNIX_DRIVES "$launcher" --lang "$language" /?) \
    <(env -u BRANNIX_DRIVES "$prefix/lib/brannix/$language/COMMAND.COM" /?) ||
    fail "--lang $language does not start the $language shell"
done

# The host locale picks the language when --lang is not given.
cmp -s <(LC_ALL= LANG=tr_TR.UTF-8 "$launcher" /?) <("$launcher" --lang tr /?) ||
  fail "LANG=tr_TR.UTF-8 does not start the Turkish shell"
cmp -s <(LC_ALL= LANG=C.UTF-8 "$launcher" /?) <("$launcher" --lang pl /?) ||
  fail "an unknown locale does not start the Polish shell"

# Help, and one clear line for what it cannot use.
"$launcher" --help | grep -q -- '--lang' || fail "--help says nothing of --lang"
for bad in "--lang xx" "--lang" "--frobnicate"; do
  set +e
  # shellcheck disable=SC2086
  err=$("$launcher" $bad 2>&1 >/dev/null)
  status=$?
  set -e
  [ "$status" = 2 ] || fail "brannix $bad ended with $status"
  [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] && [[ $err == brannix:* ]] || fail "brannix $bad said: $err"
done
echo "launcher: all passed"
