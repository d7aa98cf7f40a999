/* Cardelm: the security module's C interface.
 *
 * Every function takes NUL-terminated CP949 texts and caller-owned output buffers, and
 * returns an int: above 0 success (often a length), 0 or below a failure code. The module
 * keeps no pointer to a caller's buffer after it returns. */
#ifndef CARDELM_H_
#define CARDELM_H_

#if defined(_WIN32)
#define KALO_CALL __stdcall
#if defined(CARDELM_BUILD)
#define KALO_API __declspec(dllexport)
#else
#define KALO_API __declspec(dllimport)
#endif
#else
#define KALO_CALL
#define KALO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration file access. KaloGetFlag copies the value of [section] key into `out`
 * (at most size - 1 characters; an empty text when missing) and returns 1. KaloSetFlag
 * writes the value and returns 1. Both create the configuration file with its defaults
 * when it is missing. */
KALO_API int KALO_CALL KaloGetFlag(const char* section, const char* key, char* out, int size);
KALO_API int KALO_CALL KaloSetFlag(const char* section, const char* key, const char* value);

/* The same on any INI file given by `path`, optionally protected (encrypted, then stored as
 * Base64 text). KaloSetFlagEx writes `length` bytes of `value` (any bytes when `protect` is
 * not 0 and `length` > 0; otherwise the text of `value`) and returns 1, or 0 when the file
 * cannot be written. KaloGetFlagEx with `protect` 0 copies the text like KaloGetFlag and
 * returns 1; with `protect` not 0 it returns the length of the value it decrypted into `out`
 * (NUL-terminated when there is room), or 0 when nothing is stored, the text does not
 * decrypt, or the value is longer than `size`. */
KALO_API int KALO_CALL KaloGetFlagEx(const char* section, const char* key, char* out, int size,
                                     const char* path, int protect);
KALO_API int KALO_CALL KaloSetFlagEx(const char* section, const char* key, const char* value,
                                     int length, const char* path, int protect);

#ifdef __cplusplus
}
#endif

#endif /* CARDELM_H_ */
