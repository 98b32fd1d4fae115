# Checks that the system-specific code stays in platform/: outside it, no
# source file includes a POSIX, Linux or Windows system header or calls a
# POSIX-only function, so that the other layers build on Windows as they
# are. main.cpp, at the top, is held to the same rule.
#
#   cmake -DSOURCE_DIR=<src> -P CheckPortable.cmake
#
# Fails (exit status non-zero) and names every such include and call.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckPortable: SOURCE_DIR is not set")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR BASE_DIRECTORY "$ENV{PWD}")

set(system_headers
  "(sys|netinet|arpa|linux|net)/[^>]*"
  "(unistd|fcntl|poll|pwd|grp|dlfcn|termios|signal|spawn|dirent|netdb|syslog|ifaddrs|pthread)\\.h"
  "csignal"
  "(windows|winsock2|ws2tcpip|iphlpapi|shellapi)\\.h")
list(JOIN system_headers "|" header_pattern)
# POSIX functions that Windows lacks or has only in another form. Member
# calls (a.kill(), p->pipe()) are not matched, and names that Qt's own
# classes also use bare inside their subclasses (raise(), signal names) are
# left out: their system headers are caught above.
set(posix_calls
  setenv unsetenv getuid geteuid getpid getppid fork execv execvp execve waitpid pipe pipe2 dup dup2
  sigaction kill usleep nanosleep setrlimit getrlimit socketpair mkstemp realpath isatty
  fcntl ioctl mmap)
list(JOIN posix_calls "|" call_pattern)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "CheckPortable: no source files under ${SOURCE_DIR}")
endif()
set(faults "")
foreach(source IN LISTS sources)
  if(source MATCHES "^platform/")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "^[ \t]*#[ \t]*include[ \t]*<(${header_pattern})>")
      list(APPEND faults "${source}: includes <${CMAKE_MATCH_1}>")
    elseif(code MATCHES "(^|[^A-Za-z0-9_.>])(::)?(${call_pattern})[ \t]*\\(")
      list(APPEND faults "${source}: calls ${CMAKE_MATCH_3}()")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "System-specific code outside platform/:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "CheckPortable: ${count} files, system calls only in platform/")
