// Test-side RNC packer for methods 1 and 2, written from the format: greedy LZ matching,
// per-chunk canonical Huffman tables for method 1, the fixed codes of method 2, and the block
// header and header-less stream forms around the packed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> rnc_bytes;

struct rnc_pack_opts {
    uint32_t max_steps = 65535; // method 1: steps (literal run and match) per chunk, 2 or more
    uint32_t go_on_every = 0;   // method 2: an end marker with its go-on bit every n codes
    bool matches = true;        // false: literals only
};

// The packed data alone.
rnc_bytes rnc_pack1(const rnc_bytes &in, const rnc_pack_opts &o = {});
rnc_bytes rnc_pack2(const rnc_bytes &in, const rnc_pack_opts &o = {});

// CRC-16/ARC computed bit by bit (the reference for the module's table-driven one).
uint16_t rnc_crc_ref(const uint8_t *p, size_t n);

// An 18-byte header ("RNC", method, unpacked size, packed size, CRC of the unpacked data,
// CRC of the packed data, leeway 0, chunk count 0) and the packed data.
rnc_bytes rnc_block_of(int method, uint32_t unpacked, uint16_t crc, const rnc_bytes &packed);
// in packed with the method into a whole block.
rnc_bytes rnc_block(int method, const rnc_bytes &in, const rnc_pack_opts &o = {});
// A header-less method-2 stream: packed length, CRC, 4 unread bytes, packed data.
rnc_bytes rnc2_stream_of(uint16_t crc, const rnc_bytes &packed);
rnc_bytes rnc2_stream(const rnc_bytes &in, const rnc_pack_opts &o = {});
