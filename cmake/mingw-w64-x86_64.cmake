# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain, the
# posix thread model (std::thread and std::mutex need winpthreads).
# Used for the cross Qt, miniupnpc, GoogleTest and the project itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ostrel_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ostrel_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ostrel_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${ostrel_mingw_triplet}-windres)
set(CMAKE_AR ${ostrel_mingw_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ostrel_mingw_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

# The MinGW sysroot plus the prefixes of the cross-built libraries, which
# the caller names in OSTREL_WINDOWS_PREFIXES (a ;-list). Programs (moc,
# rcc, uic) come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ostrel_mingw_triplet} ${OSTREL_WINDOWS_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREL_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
