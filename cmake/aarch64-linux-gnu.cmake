# Cross build for 64-bit ARM Linux (a Raspberry Pi with a 64-bit system)
# with Debian's cross compiler; ncursesw and GoogleTest come from Debian's
# arm64 architecture (dpkg --add-architecture arm64). The tests run under
# qemu's user-mode emulator: ctest starts each test through
# CMAKE_CROSSCOMPILING_EMULATOR, and the tests start every program they run
# through the same prefix (tests/run_support.h, MAILCONV_TEST_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip)

# The cross compiler's own libraries are in /usr/aarch64-linux-gnu; the
# arm64 packages' in the multiarch folders, which the compiler searches.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No binfmt registration is assumed: every ARM program is started through
# the emulator, which finds the ARM loader under -L. The C library must be
# the loader's own build: left to the system's library cache, the loader
# of the cross compiler's libc6-arm64-cross picks the C library of the
# arm64 architecture's libc6 (installed with ncursesw and GoogleTest), and
# the two builds disagree on the loader's private data (a forked child
# then loops for ever in the C library). LD_LIBRARY_PATH, given to the
# emulated program alone, keeps the cross compiler's libraries first;
# ncursesw and GoogleTest are still found in the multiarch folders.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
