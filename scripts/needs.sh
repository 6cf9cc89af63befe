# Sourced by scripts/start, scripts/test and .ci/run: the Debian packages
# each needs, as the names of those this machine lacks.
#   brannix_build_needs  what building the programs needs
#   brannix_test_needs   and what the tests drive (a terminal, an HTTP client,
#                        the reference emulator the processor is compared with)
#   brannix_ci_needs     and CI's sanitizer and fuzz runs (clang) and the
#                        faster allocator the shell links where it is found
brannix_build_needs() {
  command -v cmake >/dev/null || echo cmake
  command -v g++ >/dev/null || echo g++
  command -v python3 >/dev/null || echo python3
  command -v nasm >/dev/null || echo nasm
  command -v bcc >/dev/null || echo bcc
  [ -f /usr/include/gtest/gtest.h ] || echo libgtest-dev
  [ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -d /usr/src/googletest ] ||
    echo googletest
}

brannix_test_needs() {
  brannix_build_needs
  command -v tmux >/dev/null || echo tmux
  command -v pkg-config >/dev/null || echo pkg-config
  [ -f /usr/include/unicorn/unicorn.h ] || echo libunicorn-dev
  command -v curl >/dev/null || echo curl
}

brannix_ci_needs() {
  brannix_test_needs
  command -v clang++ >/dev/null || echo clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    echo libclang-rt-14-dev
  [ -f /usr/lib/x86_64-linux-gnu/cmake/mimalloc/mimalloc-config.cmake ] || echo libmimalloc-dev
}

# Stops the script named $1 with one line when packages that $2 (build or
# test) needs are missing, naming them and how to install them.
brannix_require() {
  local missing
  missing=$("brannix_$2_needs" | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  echo "$1: this machine lacks the Debian packages $missing; install them with: sudo apt-get install $missing" >&2
  exit 2
}
