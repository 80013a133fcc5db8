# 64-bit Windows, cross-built on Debian with mingw-w64's posix-threads
# toolchain (g++-mingw-w64-x86-64-posix): its std::thread, std::mutex and
# steady_clock are the ones Debian's libstdc++ offers there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Libraries are looked for among Debian's mingw packages and, when
# QUORVEL_WINDOWS_DEPS names one, in the prefix that scripts/windows.sh
# builds what Debian does not ship for mingw into.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QUORVEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
