# Cross-compiling for 64-bit Arm Linux with Debian's cross toolchain (g++-aarch64-linux-gnu). The
# libraries and headers are Debian's multiarch :arm64 packages, under /usr/lib/aarch64-linux-gnu
# and /usr/include/aarch64-linux-gnu, which the cross compiler searches of itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The C library and its start files from libc6-dev:arm64, which has Debian's security updates, in
# place of the cross toolchain's own copy (libc6-dev-arm64-cross), which lags behind them: a static
# program carries the one it was linked with.
set(CMAKE_EXE_LINKER_FLAGS_INIT -B/usr/lib/aarch64-linux-gnu/)
# Programs built for the target run under qemu-user, where the build runs one (as a test does).
find_program(ULVANO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(ULVANO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ULVANO_QEMU_AARCH64})
endif()
