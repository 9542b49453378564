// Raw DEFLATE decoding (stored, fixed- and dynamic-Huffman blocks, no zlib
// or gzip wrapper) into a buffer whose final size is known in advance. The
// expected size is a hard bound: the decoder never produces more and fails
// unless it produces exactly that many bytes. It never reads past the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Canonical Huffman code: counts[n] symbols have code length n (counts[0]
// counts the unused ones); symbols in canonical order (length, then number).
struct ZipHuffmanTable {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// Empties out, reserves expected_size, decodes. True only when the stream is
// sound and exactly expected_size bytes came out; on failure out holds what
// was decoded so far.
bool zip_inflate(const uint8_t* input, size_t input_length, size_t expected_size, std::vector<uint8_t>& out);

// Builds a table from one code length per symbol. Fails on a length above
// 15, an all-zero (empty) code and an over-subscribed code; an incomplete
// code is accepted.
bool zip_build_huffman(const std::vector<uint8_t>& lengths, ZipHuffmanTable& table);
