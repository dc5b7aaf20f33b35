// The portable table pass: runs everywhere. Its byte-by-byte part
// (table_pass.hpp) also takes the short texts and the tails that the vector
// kernels leave.
#pragma once

#include "cipher/kernel.hpp"

namespace tarv::scalar {

extern const Kernel TableKernel;

void EncipherInPlace(unsigned char* text, std::size_t n, const KeyRows& rows);
void DecipherInPlace(unsigned char* text, std::size_t n, const KeyRows& rows);
void EncipherCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows);
void DecipherCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows);

} // namespace tarv::scalar
