// Hostile ZIP archives laid out byte by byte: the two ways zip bombs make
// many items out of one stretch of data, and the patches that make an item
// declare less than it holds.
//
// Both bombs are sound archives in every other way: each item's CRC-32 and
// sizes describe what its data really decode to, so only the overlap can
// refuse them, whatever their size.
#pragma once

#include <cstdint>
#include <string>

namespace ovk::test {

// A deflate stream of fixed-code blocks that decodes to aCount copies of aByte
// (about 1 byte of stream per 130 of output).
std::string DeflateRun(char aByte, size_t aCount);

// aRecords directory records, named "0", "1", ..., all pointing at the one
// local header at offset 0, whose deflate data (aDeflate) decode to aContent.
std::string SharedHeaderBomb(int aRecords, const std::string &aDeflate, const std::string &aContent);

// The quoted-overlap layout: aItems deflate items, each one's data a stored
// (non-final) block quoting the next item's local header, followed by that
// item's data; the last holds aDeflate, which decodes to aContent. Item i
// therefore decodes to the local headers of items i+1 ... plus aContent.
std::string QuotedOverlapBomb(int aItems, const std::string &aDeflate, const std::string &aContent);

// Sets the 32-bit uncompressed size of the item named aName, in its directory
// record and (when not zero, as with a data descriptor) in its local header;
// throws std::runtime_error when there is no such item.
void PatchUncompressedSize(std::string &aZip, const std::string &aName, uint32_t aSize);

} // namespace ovk::test
