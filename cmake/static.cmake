# The build for release: ulvano and ulvano-sandbox linked statically, glibc and libstdc++
# included, so that one binary runs on any Linux of its architecture, in an empty root too, and
# starts without loading a shared library. ULVANO_STATIC_DEPS is the folder that
# scripts/static-deps prints: libcurl, simdjson and cpp-httplib built for this; OpenSSL, zlib,
# nghttp2 and c-ares are the static libraries of Debian's -dev packages. scripts/release sets both.
option(ULVANO_STATIC "Link the programs statically, for release (needs ULVANO_STATIC_DEPS)" OFF)
if(NOT ULVANO_STATIC)
  return()
endif()

set(ULVANO_STATIC_DEPS "" CACHE PATH "The folder that scripts/static-deps printed")
if(NOT EXISTS "${ULVANO_STATIC_DEPS}/complete")
  message(FATAL_ERROR "ULVANO_STATIC needs ULVANO_STATIC_DEPS, the folder that scripts/static-deps printed")
endif()
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  message(FATAL_ERROR "ULVANO_STATIC: the compiler names no multiarch folder (CMAKE_LIBRARY_ARCHITECTURE)")
endif()

# pkg-config reads the folder's libraries first, then Debian's for the target architecture, and
# answers with what a static link needs; the libraries it names are found as .a files only.
list(PREPEND CMAKE_PREFIX_PATH ${ULVANO_STATIC_DEPS})
set(ENV{PKG_CONFIG_LIBDIR}
    "${ULVANO_STATIC_DEPS}/lib/pkgconfig:/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
set(PKG_CONFIG_ARGN --static)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

add_link_options(-static -Wl,--gc-sections)
add_compile_options(-ffunction-sections -fdata-sections)
# The code that only a static build needs (where the trust store is) asks for this.
add_compile_definitions(ULVANO_STATIC=1)
