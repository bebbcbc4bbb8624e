// The byte-wise steps of preparing a header for the filters
// (patterns.cc), in their two forms: the portable one, which every
// processor runs, and the one on SSE2 where the processor has it. Both
// are here so that the tests hold them to the same results on the
// processor that has both. buf is the 16-byte aligned buffer of 64 bytes
// (and one more, read by the pair keys) that a header is laid out in.
#ifndef CONVERTER_HEADER_SCAN_H_
#define CONVERTER_HEADER_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace converter {

// Bit i is set where byte i of the buffer is a blank or a tab.
uint64_t BlankMaskPortable(const char* buf);
// Upper-cases the first n bytes (n a multiple of 8, at most 48) as the
// filters compare them (kUpper).
void UpperCaseRunPortable(char* buf, size_t n);
// key[i] is the pair key of bytes i and i + 1, for i below 64.
void PairKeysPortable(const char* buf, uint16_t* key);

#if defined(__SSE2__)
uint64_t BlankMaskSse2(const char* buf);
void UpperCaseRunSse2(char* buf, size_t n);
void PairKeysSse2(const char* buf, uint16_t* key);
#endif

}  // namespace converter

#endif  // CONVERTER_HEADER_SCAN_H_
