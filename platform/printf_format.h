// The format attribute of a printf-style function, so that the compiler
// checks its calls against the printf the program links: mingw-w64's C
// library formats as C99 says (%zu, %lld), but the compiler takes plain
// `printf` there to mean Microsoft's older one.
#pragma once

#ifdef __MINGW_PRINTF_FORMAT
#define QUORVEL_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_argument)))
#else
#define QUORVEL_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#endif
