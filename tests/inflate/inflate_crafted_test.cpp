// Inflate on streams built bit by bit: every internal error message, the
// corrupt cases the decoder must reject, the edge cases of deflate64, and
// the position of the source after a stream. Every case runs through the
// fast and the exact decode loop, with whole reads and with reads of one
// byte, and all four runs must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "inflate_test_support.h"
#include "tests/support/bit_writer.h"

namespace ovk::test {
namespace {

using inflate_detail::dlExact;
using inflate_detail::dlFast;

const std::string Cause = "Morvane inflate error, possibly a corrupted compressed stream. (Internal cause: ";

constexpr int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Code-length codes, lengths by symbol 0-18. Plain: the lengths 0-15 with
// 4-bit codes (complete). Runs: 0-12 and 16-18 with 4-bit codes (complete).
const std::vector<int> PlainCl = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0};
const std::vector<int> RunsCl = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 4, 4, 4};

// A Huffman code given by its lengths, for writing symbols.
struct TCode {
  std::vector<int> Lengths;
  std::vector<uint32_t> Codes;
  explicit TCode(std::vector<int> aLengths) : Lengths(std::move(aLengths)), Codes(TBitWriter::CanonicalCodes(Lengths)) {}
  void Put(TBitWriter &W, int aSymbol, const std::string &aNote) const {
    W.Code(Codes[static_cast<size_t>(aSymbol)], static_cast<uint32_t>(Lengths[static_cast<size_t>(aSymbol)]), aNote);
  }
};

// Block header, HLIT, HDIST, HCLEN and the code-length code lengths.
void DynamicHeader(TBitWriter &W, bool aLast, int aHLit, int aHDist, const std::vector<int> &aCl, int aHCLen = 19) {
  W.BlockHeader(aLast, 2, "dynamic");
  W.Bits(static_cast<uint32_t>(aHLit - 257), 5, "HLIT - 257");
  W.Bits(static_cast<uint32_t>(aHDist - 1), 5, "HDIST - 1");
  W.Bits(static_cast<uint32_t>(aHCLen - 4), 4, "HCLEN - 4");
  for (int i = 0; i < aHCLen; ++i)
    W.Bits(static_cast<uint32_t>(aCl[static_cast<size_t>(CodeLengthOrder[i])]), 3,
           "length of code-length symbol " + std::to_string(CodeLengthOrder[i]));
}

// The code lengths, one plain code-length symbol each.
void PlainLengths(TBitWriter &W, const std::vector<int> &aLengths) {
  const TCode Cl(PlainCl);
  for (size_t i = 0; i < aLengths.size(); ++i) Cl.Put(W, aLengths[i], "length of symbol " + std::to_string(i));
}

// Literal/length lengths for literals 'a'-'d' and the lengths 257-258 and
// end of block (256), complete: 'a'..'d' 3 bits, 256 2 bits, 257 and 258 3
// bits... as a vector of HLIT = 259 entries.
std::vector<int> SmallLitLengths() {
  std::vector<int> L(259, 0);
  L['a'] = 3;
  L['b'] = 3;
  L['c'] = 3;
  L['d'] = 3;
  L[256] = 2;
  L[257] = 3;
  L[258] = 3;
  return L;
}

// A dynamic block written symbol by symbol, with the output it makes.
struct TBlockWriter {
  // A length or distance symbol with its base and extra bits.
  struct TPart {
    int Sym;
    uint32_t Base;
    uint32_t ExtraBits = 0;
    uint32_t Extra = 0;
  };
  TBitWriter W;
  std::string Out;
  TCode Lit, Dist;
  TBlockWriter(const std::vector<int> &aLit, const std::vector<int> &aDist) : Lit(aLit), Dist(aDist) {
    DynamicHeader(W, true, static_cast<int>(aLit.size()), static_cast<int>(aDist.size()), PlainCl);
    std::vector<int> All = aLit;
    All.insert(All.end(), aDist.begin(), aDist.end());
    PlainLengths(W, All);
  }
  void Literals(const std::string &aText) {
    for (const char c : aText) Lit.Put(W, static_cast<uint8_t>(c), "literal");
    Out += aText;
  }
  void Match(TPart aLen, TPart aDist) {
    Lit.Put(W, aLen.Sym, "length symbol " + std::to_string(aLen.Sym));
    if (aLen.ExtraBits) W.Bits(aLen.Extra, aLen.ExtraBits, "length extra");
    Dist.Put(W, aDist.Sym, "distance symbol " + std::to_string(aDist.Sym));
    if (aDist.ExtraBits) W.Bits(aDist.Extra, aDist.ExtraBits, "distance extra");
    const size_t Dist = aDist.Base + aDist.Extra;
    for (uint32_t i = 0; i < aLen.Base + aLen.Extra; ++i) Out += Out[Out.size() - Dist];
  }
};

// Lengths of a code of aSize symbols in which aChain[k] takes k + 1 bits and
// the last two the same (a complete code when all are given).
std::vector<int> ChainLengths(size_t aSize, const std::vector<int> &aChain) {
  std::vector<int> L(aSize, 0);
  for (size_t k = 0; k < aChain.size(); ++k)
    L[static_cast<size_t>(aChain[k])] = static_cast<int>(std::min(k + 1, aChain.size() - 1));
  return L;
}

// Blocks whose codes run to 15 bits, longer than the decoder's first lookup
// takes at once (11 bits for literals and lengths, 8 for distances): the
// literal/length chain gives 'l' 12 bits, length 3 (257) 13, 'm' 14, end of
// block and symbol 285 15; the distance chain gives symbols 8 to 15 9 to 15
// bits (30 and 31 in deflate64 the last two). Without aHole the codes are
// complete; aHole leaves out the last 15-bit code of literal/length symbols
// ('L') or of distance symbols ('D') and writes its bits.
std::string LongCodeText() { return "abcdefghijklm"; }
TBlockWriter LongCodesBlock(bool aDeflate64, char aHole = 0) {
  const std::vector<int> LitChain = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 257, 'm', 256, 285};
  std::vector<int> DistChain = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  if (aDeflate64) DistChain = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 30, 31};
  std::vector<int> Lit = ChainLengths(286, LitChain);
  std::vector<int> Dist = ChainLengths(aDeflate64 ? 32 : 30, DistChain);
  const TCode FullLit(Lit), FullDist(Dist);
  if (aHole == 'L') Lit[285] = 0;
  if (aHole == 'D') Dist[static_cast<size_t>(DistChain.back())] = 0;
  TBlockWriter B(Lit, Dist);
  for (int i = 0; i < 10; ++i) B.Literals(LongCodeText());
  if (aHole == 'L') {
    FullLit.Put(B.W, 285, "the code of the missing length symbol");
    return B;
  }
  if (aHole == 'D') {
    B.Lit.Put(B.W, 257, "length 3");
    FullDist.Put(B.W, DistChain.back(), "the code of the missing distance symbol");
    return B;
  }
  const TBlockWriter::TPart Len3{257, 3}, Len258{285, 258};
  for (int i = 0; i < (aDeflate64 ? 3 : 20); ++i) {
    if (aDeflate64) {
      B.Match({285, 3, 16, 65535}, {0, 1});
      B.Match({285, 3, 16, 1000}, {30, 32769, 14, 0});
      B.Match({285, 3, 16, 7}, {31, 49153, 14, 7});
      B.Match(Len3, {13, 97, 5, 2});
    } else {
      B.Match(Len3, {14, 129, 6, 1});
      B.Match(Len258, {13, 97, 5, 3});
      B.Match(Len258, {15, 193, 6, 10});
      B.Match(Len3, {8, 17, 3, 5});
      B.Match(Len3, {0, 1});
    }
    B.Literals(LongCodeText());
  }
  B.Lit.Put(B.W, 256, "end of block");
  return B;
}

// Long codes enough to fill the room of the subtables: 286 literal/length
// codes of 15 bits (18 subtables of 16 entries) and distance codes of 9 to
// 15 bits in two subtables of 128 entries, the second of which finds no
// room left; its code is decoded from the canonical code.
TBlockWriter SubtablesFullBlock() {
  const std::vector<int> Lit(286, 15);
  const std::vector<int> Dist = {9, 10, 11, 12, 13, 14, 15, 15, 15};
  TBlockWriter B(Lit, Dist);
  for (int i = 0; i < 10; ++i) {
    B.Literals(LongCodeText() + LongCodeText());
    B.Match({257, 3}, {6, 9, 2, 1});
    B.Match({266, 13, 1, 1}, {7, 13, 2, 3});
    B.Match({284, 227, 5, 30}, {8, 17, 3, 6});
    B.Match({258, 4}, {0, 1});
  }
  B.Lit.Put(B.W, 256, "end of block");
  return B;
}

struct TCase {
  const char *Name;
  std::function<std::string()> Build;
  uint32_t Options = AbDfDefaultOptions;
  std::string Error;  // internal cause; empty when the stream is valid
  std::string Output; // everything written, also when failing
  int64_t SourcePosition = -1; // -1: not checked
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::vector<TCase> Cases() {
  std::vector<TCase> List;
  const uint32_t D64 = AbDfDefaultOptions | AbDfOptionDeflate64;

  List.push_back({"empty input", [] { return std::string(); }, AbDfDefaultOptions,
                  "no more compressed data in stream [TAbDfInBitStream.ReadBit]", "", 0});
  List.push_back({"fixed block holding only end of block", [] { return std::string("\x03\x00", 2); },
                  AbDfDefaultOptions, "", "", 2});
  List.push_back({"stored block of length 0", [] {
                    TBitWriter W;
                    W.StoredBlock(true, "");
                    return W.Bytes();
                  }, AbDfDefaultOptions, "", "", 5});
  List.push_back({"stored block whose NLEN is not ~LEN", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 0).AlignToByte().Bits(0, 16, "LEN").Bits(0xFFFE, 16, "NLEN");
                    return W.Bytes();
                  }, AbDfDefaultOptions,
                  "invalid stored block (length and NOT length do not match) [InflateStoredBlock]", ""});
  List.push_back({"block type 3 after a good block", [] {
                    TBitWriter W;
                    W.StoredBlock(false, "good");
                    W.BlockHeader(true, 3);
                    return W.Bytes();
                  }, AbDfDefaultOptions, "starting new block, but invalid block type [Inflate]", "good"});
  for (int HLit : {287, 288})
    List.push_back({HLit == 287 ? "HLIT 287" : "HLIT 288", [HLit] {
                      TBitWriter W;
                      DynamicHeader(W, true, HLit, 1, PlainCl);
                      return W.Bytes() + std::string(8, '\0');
                    }, AbDfDefaultOptions,
                    "count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]", ""});
  List.push_back({"HDIST 31 in deflate", [] {
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 31, PlainCl);
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions,
                  "count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]", ""});
  // Deflate64 accepts 32 distance codes and their symbols 30 and 31.
  List.push_back({"HDIST 32 in deflate64 with distance symbol 31", [] {
                    TBitWriter W;
                    W.StoredBlock(false, MakeText(50000, 50));
                    std::vector<int> Lit = SmallLitLengths();
                    std::vector<int> Dist(32, 0);
                    Dist[0] = 1;
                    Dist[31] = 1;
                    DynamicHeader(W, true, 259, 32, PlainCl);
                    std::vector<int> All = Lit;
                    All.insert(All.end(), Dist.begin(), Dist.end());
                    PlainLengths(W, All);
                    const TCode LitCode(Lit), DistCode(Dist);
                    LitCode.Put(W, 257, "length 3");
                    DistCode.Put(W, 31, "distance symbol 31");
                    W.Bits(100, 14, "distance extra: 49153 + 100");
                    LitCode.Put(W, 256, "end of block");
                    return W.Bytes();
                  }, D64, "", [] {
                    std::string Out = MakeText(50000, 50);
                    for (int i = 0; i < 3; ++i) Out += Out[Out.size() - 49253];
                    return Out;
                  }()});
  List.push_back({"code-length code without codes", [] {
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, std::vector<int>(19, 0));
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}", ""});
  List.push_back({"code-length bits that no code matches", [] {
                    // Only symbols 8 and 0 have codes (0 and 10); 11 matches none.
                    std::vector<int> Cl(19, 0);
                    Cl[8] = 1;
                    Cl[0] = 2;
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, Cl);
                    W.Code(0, 1, "length 8").Code(3, 2, "unused code 11");
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}", ""});
  List.push_back({"repeat code 16 first", [] {
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, RunsCl);
                    TCode(RunsCl).Put(W, 16, "repeat previous");
                    W.Bits(0, 2, "3 times");
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions,
                  "repeat of the previous code length, but there is none {ReadLitDistCodeLengths}", ""});
  List.push_back({"run of zeros past the 318 lengths", [] {
                    TBitWriter W;
                    DynamicHeader(W, true, 286, 32, RunsCl);
                    const TCode Cl(RunsCl);
                    Cl.Put(W, 18, "zeros");
                    W.Bits(138 - 11, 7, "138 times");
                    Cl.Put(W, 18, "zeros");
                    W.Bits(138 - 11, 7, "138 times (276)");
                    Cl.Put(W, 18, "zeros");
                    W.Bits(43 - 11, 7, "43 times (319)");
                    return W.Bytes() + std::string(8, '\0');
                  }, D64, "a run of code lengths goes past the end of the length array {ReadLitDistCodeLengths}", ""});
  List.push_back({"repeat 16 past the 318 lengths", [] {
                    TBitWriter W;
                    DynamicHeader(W, true, 286, 32, RunsCl);
                    const TCode Cl(RunsCl);
                    Cl.Put(W, 18, "zeros");
                    W.Bits(138 - 11, 7, "138 times");
                    Cl.Put(W, 18, "zeros");
                    W.Bits(138 - 11, 7, "138 times (276)");
                    Cl.Put(W, 18, "zeros");
                    W.Bits(40 - 11, 7, "40 times (316)");
                    Cl.Put(W, 16, "repeat previous");
                    W.Bits(0, 2, "3 times (319)");
                    return W.Bytes() + std::string(8, '\0');
                  }, D64, "a run of code lengths goes past the end of the length array {ReadLitDistCodeLengths}", ""});
  // A run may cross the count of lengths as long as it stays in the array;
  // the lengths past the count are not used.
  List.push_back({"run crossing the count of lengths", [] {
                    std::vector<int> Lit(257, 9);
                    Lit[256] = 1;
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, RunsCl);
                    const TCode Cl(RunsCl);
                    Cl.Put(W, 9, "length 9");
                    for (int i = 0; i < 51; ++i) {
                      Cl.Put(W, 16, "repeat previous");
                      W.Bits(2, 2, "5 times");
                    }
                    Cl.Put(W, 1, "length 1 (symbol 256)");
                    Cl.Put(W, 16, "repeat previous: 257-259, past the count 258");
                    W.Bits(0, 2, "3 times");
                    const TCode LitCode(Lit);
                    LitCode.Put(W, 'A', "literal A");
                    LitCode.Put(W, 256, "end of block");
                    return W.Bytes();
                  }, AbDfDefaultOptions, "", "A"});
  List.push_back({"over-subscribed code-length code", [] {
                    std::vector<int> Cl(19, 0);
                    Cl[0] = 1;
                    Cl[1] = 1;
                    Cl[2] = 1;
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, Cl);
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "over-subscribed set of code length codes [InflateDynamicBlock]", ""});
  List.push_back({"over-subscribed literal/length code", [] {
                    std::vector<int> Lengths(258, 0);
                    Lengths[0] = 1;
                    Lengths[1] = 1;
                    Lengths[256] = 1;
                    Lengths[257] = 1; // the distance code
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, PlainCl);
                    PlainLengths(W, Lengths);
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "over-subscribed set of literal/length codes [InflateDynamicBlock]", ""});
  List.push_back({"over-subscribed distance code", [] {
                    std::vector<int> Lengths = SmallLitLengths();
                    for (int i = 0; i < 3; ++i) Lengths.push_back(1);
                    TBitWriter W;
                    DynamicHeader(W, true, 259, 3, PlainCl);
                    PlainLengths(W, Lengths);
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "over-subscribed set of distance codes [InflateDynamicBlock]", ""});
  for (uint32_t Sym : {286u, 287u})
    List.push_back({Sym == 286 ? "fixed symbol 286" : "fixed symbol 287", [Sym] {
                      TBitWriter W;
                      W.BlockHeader(true, 1).FixedLiteral('o').FixedLiteral('k').FixedSymbol(Sym);
                      return W.Bytes() + std::string(8, '\0');
                    }, AbDfDefaultOptions, "decoded an invalid length symbol: greater than 285 [DecodeData]", "ok"});
  List.push_back({"literal/length bits that no code matches", [] {
                    // Incomplete: 'a' = 0, 256 = 10; the pattern 11 matches nothing.
                    std::vector<int> Lengths(258, 0);
                    Lengths['a'] = 1;
                    Lengths[256] = 2;
                    Lengths[257] = 1;
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, PlainCl);
                    PlainLengths(W, Lengths);
                    W.Code(0, 1, "literal a").Code(3, 2, "unused code 11");
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "decoded an invalid length symbol: greater than 285 [DecodeData]", "a"});
  List.push_back({"fixed distance symbol 30 in deflate", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 1).FixedLiteral('z').FixedLength(3).Code(30, 5, "distance symbol 30");
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "decoded an invalid distance symbol: greater than 29 [DecodeData]", "z"});
  List.push_back({"fixed distance symbol 30 in deflate64", [] {
                    TBitWriter W;
                    W.StoredBlock(false, MakeRandom(40000, 51));
                    W.BlockHeader(true, 1).FixedLength(10).FixedDistance(32769 + 5).FixedEndOfBlock();
                    return W.Bytes();
                  }, D64, "", [] {
                    std::string Out = MakeRandom(40000, 51);
                    for (int i = 0; i < 10; ++i) Out += Out[Out.size() - 32774];
                    return Out;
                  }()});
  List.push_back({"distance beyond the output", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 1).FixedLiteral('q').FixedLiteral('r').FixedLength(3).FixedDistance(3);
                    return W.Bytes() + std::string(8, '\0');
                  }, AbDfDefaultOptions, "distance reaches back before the start of the output [DecodeData]", "qr"});
  // A distance code without any code is valid while the block holds only
  // literals.
  auto NoDistances = [](bool aWithLength) {
    return [aWithLength] {
      std::vector<int> Lengths = SmallLitLengths();
      Lengths.push_back(0); // HDIST = 1, length 0
      TBitWriter W;
      DynamicHeader(W, true, 259, 1, PlainCl);
      PlainLengths(W, Lengths);
      const TCode Lit(SmallLitLengths());
      Lit.Put(W, 'c', "literal c");
      Lit.Put(W, 'd', "literal d");
      if (aWithLength) Lit.Put(W, 257, "length 3");
      Lit.Put(W, 256, "end of block");
      return W.Bytes() + (aWithLength ? std::string(8, '\0') : std::string());
    };
  };
  List.push_back({"no distance codes, literals only", NoDistances(false), AbDfDefaultOptions, "", "cd"});
  List.push_back({"no distance codes, then a length", NoDistances(true), AbDfDefaultOptions,
                  "decoded an invalid distance symbol: greater than 29 [DecodeData]", "cd"});
  List.push_back({"no distance codes, then a length, deflate64", NoDistances(true), D64,
                  "decoded an invalid distance symbol: no distance code matches [DecodeData]", "cd"});
  List.push_back({"codes of up to 15 bits", [] { return LongCodesBlock(false).W.Bytes(); }, AbDfDefaultOptions, "",
                  LongCodesBlock(false).Out});
  List.push_back({"codes of up to 15 bits in deflate64", [] { return LongCodesBlock(true).W.Bytes(); }, D64, "",
                  LongCodesBlock(true).Out});
  List.push_back({"15-bit literal/length bits that no code matches",
                  [] { return LongCodesBlock(false, 'L').W.Bytes() + std::string(8, '\0'); }, AbDfDefaultOptions,
                  "decoded an invalid length symbol: greater than 285 [DecodeData]", LongCodesBlock(false, 'L').Out});
  List.push_back({"15-bit distance bits that no code matches",
                  [] { return LongCodesBlock(false, 'D').W.Bytes() + std::string(8, '\0'); }, AbDfDefaultOptions,
                  "decoded an invalid distance symbol: greater than 29 [DecodeData]", LongCodesBlock(false, 'D').Out});
  List.push_back({"15-bit distance bits that no code matches in deflate64",
                  [] { return LongCodesBlock(true, 'D').W.Bytes() + std::string(8, '\0'); }, D64,
                  "decoded an invalid distance symbol: no distance code matches [DecodeData]",
                  LongCodesBlock(true, 'D').Out});
  List.push_back({"long codes beyond the room of the subtables", [] { return SubtablesFullBlock().W.Bytes(); },
                  AbDfDefaultOptions, "", SubtablesFullBlock().Out});
  // Truncations that end on a word boundary, so no zero padding hides them.
  // The fourth literal's code 10101000 is cut after 10101; the peek reads
  // zeros beyond the data, which complete the same code, so the literal is
  // added before its discard finds the bits missing.
  List.push_back({"end inside a Huffman code", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 1).FixedLiteral('x').FixedLiteral('x').FixedLiteral('x').FixedLiteral('x');
                    return W.Bytes().substr(0, 4);
                  }, AbDfDefaultOptions, "no more compressed data in stream [TAbDfInBitStream.DiscardBits]", "xxxx"});
  List.push_back({"end inside the code-length code", [] {
                    TBitWriter W;
                    DynamicHeader(W, true, 257, 1, PlainCl);
                    return W.Bytes().substr(0, 4);
                  }, AbDfDefaultOptions, "no more compressed data in stream [TAbDfInBitStream.ReadBits]", ""});
  List.push_back({"end inside stored data", [] {
                    TBitWriter W;
                    W.StoredBlock(false, "first");
                    W.StoredBlock(true, MakeRandom(100, 52));
                    return W.Bytes().substr(0, 64);
                  }, AbDfDefaultOptions, "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]", "first"});
  // Stored data goes in chunks of 16 KiB: the chunks complete before the
  // data ends are written, the one it ends in is not.
  List.push_back({"end inside a long stored block", [] {
                    TBitWriter W;
                    W.StoredBlock(true, MakeRandom(40000, 54));
                    return W.Bytes().substr(0, 5 + 35000);
                  }, AbDfDefaultOptions, "no more compressed data in stream [TAbDfInBitStream.ReadBuffer]",
                  MakeRandom(40000, 54).substr(0, 32768)});
  // Symbol 285: length 258 in deflate without extra bits; in deflate64 a
  // base of 3 plus 16 extra bits.
  List.push_back({"fixed symbol 285 in deflate", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 1).FixedLiteral('a').FixedSymbol(285).FixedDistance(1).FixedEndOfBlock();
                    return W.Bytes();
                  }, AbDfDefaultOptions, "", Repeat('a', 259)});
  List.push_back({"fixed symbol 285 with 65535 in deflate64", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 1).FixedLiteral('a').FixedSymbol(285).Bits(65535, 16, "length extra");
                    W.FixedDistance(1).FixedSymbol(285).Bits(0, 16, "length extra").FixedDistance(65536 - 5000);
                    W.FixedEndOfBlock();
                    return W.Bytes();
                  }, D64, "", Repeat('a', 65539 + 3)});
  List.push_back({"last block ending inside a byte, trailing bytes ignored", [] {
                    TBitWriter W;
                    W.BlockHeader(true, 1).FixedLiteral('h').FixedLiteral('i').FixedEndOfBlock();
                    return W.Bytes() + "after";
                  }, AbDfDefaultOptions, "", "hi", 4});
  return List;
}

class InflateCrafted : public ::testing::TestWithParam<size_t> {};

TEST_P(InflateCrafted, GivesItsOutcomeInEveryLoopAndReadSize) {
  const TCase C = Cases()[GetParam()];
  const std::string Stream = C.Build();
  SCOPED_TRACE(C.Name);
  TInflateRun Run;
  Run.Options = C.Options;
  const TInflateOutcome R = RunInflate(Stream, Run);
  if (C.Error.empty()) {
    EXPECT_EQ(R.Error, "");
    EXPECT_EQ(R.Result, ZlibCrc32(C.Output));
  } else {
    EXPECT_TRUE(R.InflateError);
    EXPECT_EQ(R.Error, Cause + C.Error + ")");
  }
  EXPECT_EQ(R.Output.size(), C.Output.size());
  EXPECT_TRUE(R.Output == C.Output);
  if (C.SourcePosition >= 0) {
    EXPECT_EQ(R.SourcePosition, C.SourcePosition);
  }
  for (auto Loop : {dlFast, dlExact})
    for (int64_t MaxRead : {int64_t{1}, INT64_MAX}) {
      SCOPED_TRACE(std::string(Loop == dlFast ? "fast" : "exact") + ", reads of " + std::to_string(MaxRead));
      TInflateRun Other = Run;
      Other.Loop = Loop;
      Other.MaxRead = MaxRead;
      EXPECT_TRUE(RunInflate(Stream, Other) == R);
    }
  // In place, after bytes of the caller's: a distance may not reach into them.
  TInflateRun InPlace = Run;
  InPlace.InPlace = true;
  InPlace.DestPrefix = "the caller's bytes";
  EXPECT_TRUE(RunInflate(Stream, InPlace) == WithoutWrites(R)) << "in place";
}

// Followed by enough bytes, a dynamic block's code lengths are read straight
// from the reader's buffer (in the fast loop only): the same lengths, the
// same errors and the same source position as the reader's own operations.
TEST_P(InflateCrafted, FollowedByTrailingBytesBothLoopsAgree) {
  const TCase C = Cases()[GetParam()];
  const std::string Stream = C.Build();
  SCOPED_TRACE(C.Name);
  for (bool InPlace : {false, true}) {
    SCOPED_TRACE(InPlace ? "in place" : "through the buffers");
    TInflateRun Fast;
    Fast.Options = C.Options;
    Fast.Trailer = MakeRandom(2048, 77);
    Fast.InPlace = InPlace;
    TInflateRun Exact = Fast;
    Exact.Loop = dlExact;
    const TInflateOutcome R = RunInflate(Stream, Fast);
    EXPECT_TRUE(R == RunInflate(Stream, Exact));
    if (C.Error.find("{ReadLitDistCodeLengths}") != std::string::npos) {
      EXPECT_EQ(R.Error, Cause + C.Error + ")");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateCrafted, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &aInfo) {
                           std::string Name;
                           for (char c : std::string(Cases()[aInfo.param].Name))
                             Name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return Name;
                         });

TEST(InflateCrafted, StreamEndingInsideAByteLeavesTheSourceForTheNextStream) {
  TBitWriter W;
  W.BlockHeader(true, 1).FixedLiteral('o').FixedLiteral('n').FixedLiteral('e').FixedEndOfBlock();
  const std::string First = W.Bytes();
  ASSERT_NE(W.BitCount() % 8, 0u);
  const std::string Second = ZlibDeflateRaw("two", 6);
  const std::string Both = First + Second;
  for (int64_t MaxRead : {int64_t{1}, int64_t{3}, INT64_MAX}) {
    TTrickleStream Src(Both, MaxRead);
    TMemoryStream Out;
    TAbDeflateHelper Helper;
    Inflate(&Src, &Out, &Helper);
    EXPECT_EQ(Src.Position(), static_cast<int64_t>(First.size()));
    EXPECT_EQ(Helper.CompressedSize(), static_cast<int64_t>(First.size()));
    EXPECT_EQ(Inflate(&Src, &Out, &Helper), ZlibCrc32("two"));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size())), "onetwo");
  }
}

TEST(InflateCrafted, NoHelperMeansDefaults) {
  const std::string Stream = ZlibDeflateRaw("defaults", 9);
  TReadOnlyMemoryStream Src(Stream.data(), static_cast<int64_t>(Stream.size()));
  TMemoryStream Out;
  EXPECT_EQ(Inflate(&Src, &Out, nullptr), ZlibCrc32("defaults"));
  EXPECT_THROW(Inflate(nullptr, &Out, nullptr), EAssertionFailed);
  EXPECT_THROW(Inflate(&Src, nullptr, nullptr), EAssertionFailed);
}

TEST(InflateCrafted, AbortFromTheProgressCallbackEndsQuietly) {
  const std::string Data = MakeText(200000, 53);
  const std::string Stream = ZlibDeflateRaw(Data, 1);
  TReadOnlyMemoryStream Src(Stream.data(), static_cast<int64_t>(Stream.size()));
  TMemoryStream Out;
  TAbDeflateHelper Helper;
  Helper.SetStreamSize(-1);
  int Calls = 0;
  Helper.SetOnProgressStep([&](int) {
    if (++Calls == 2) throw EAbAbortProgress();
  });
  EXPECT_EQ(Inflate(&Src, &Out, &Helper), 0u);
  EXPECT_EQ(Calls, 2);
  EXPECT_GT(Helper.NormalSize(), 0);
  EXPECT_LT(Helper.NormalSize(), static_cast<int64_t>(Data.size()));
  EXPECT_EQ(Helper.NormalSize(), Out.Size());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size())),
            Data.substr(0, static_cast<size_t>(Out.Size())));
  // Any other exception of a callback passes through unchanged.
  TReadOnlyMemoryStream Src2(Stream.data(), static_cast<int64_t>(Stream.size()));
  Helper.SetOnProgressStep([](int) { throw EAbUserAbort(); });
  EXPECT_THROW(Inflate(&Src2, &Out, &Helper), EAbUserAbort);
}

// A destination that takes a limited number of bytes, then nothing.
class TFullDisk : public TMemoryStream {
public:
  int64_t Write(const void *Buffer, int64_t Count) override {
    if (Size() + Count > 40000) return 0;
    return TMemoryStream::Write(Buffer, Count);
  }
};

TEST(InflateCrafted, DestinationErrorsPassThroughAndTheSourceIsStillRepositioned) {
  const std::string Data = MakeText(200000, 55);
  const std::string Stream = ZlibDeflateRaw(Data, 6) + "next";
  for (auto Loop : {dlFast, dlExact}) {
    TReadOnlyMemoryStream Src(Stream.data(), static_cast<int64_t>(Stream.size()));
    TFullDisk Dest;
    TAbDeflateHelper Helper;
    EXPECT_THROW(inflate_detail::InflateUsing(&Src, &Dest, &Helper, Loop), EWriteError);
    EXPECT_EQ(Dest.Size(), 32768); // the first slice went out, the second did not fit
    EXPECT_LT(Src.Position(), static_cast<int64_t>(Stream.size()) - 4);
    EXPECT_GT(Src.Position(), 0);
  }
}

TEST(InflateCrafted, SizesAreLeftAloneAfterAFailure) {
  const std::string Stream("\x07", 1);
  TReadOnlyMemoryStream Src(Stream.data(), 1);
  TMemoryStream Out;
  TAbDeflateHelper Helper;
  Helper.SetNormalSize(11);
  Helper.SetCompressedSize(12);
  EXPECT_THROW(Inflate(&Src, &Out, &Helper), EAbInflateError);
  EXPECT_EQ(Helper.NormalSize(), 11);
  EXPECT_EQ(Helper.CompressedSize(), 12);
}

// A thread keeps the reader's and the window's buffers from one stream to
// the next: a short stream decoded after a long one must see none of its
// bytes. Each short stream gives the same outcome there as on a thread that
// decoded nothing before: a copy reaching back before its own output, in
// the careful step and in the fast loop (followed by zeros that let the fast
// loop take it), is rejected; one that ends too early finds no more data.
TEST(InflateCrafted, AStreamAfterALongerOneSeesNoneOfItsBytes) {
  TBitWriter Back;
  Back.BlockHeader(true, 1).FixedLiteral('q').FixedLiteral('r').FixedLength(3).FixedDistance(3);
  TBitWriter Cut;
  Cut.BlockHeader(true, 1).FixedLiteral('c').FixedLiteral('u').FixedLength(40);
  const std::string Shorts[] = {Back.Bytes(), Back.Bytes() + std::string(64, '\0'), Cut.Bytes(),
                                ZlibDeflateRaw("short", 9)};
  const std::string Long = ZlibDeflateRaw(MakeText(300000, 57), 6);
  for (const uint32_t Options : {AbDfDefaultOptions, AbDfDefaultOptions | AbDfOptionDeflate64,
                                 AbDfDefaultOptions | AbDfOptionTestOnly})
    for (auto Loop : {dlFast, dlExact})
      for (const std::string &Short : Shorts) {
        SCOPED_TRACE("options " + std::to_string(Options) + (Loop == dlFast ? ", fast, " : ", exact, ") +
                     std::to_string(Short.size()) + " bytes");
        TInflateRun Run;
        Run.Options = Options;
        Run.Loop = Loop;
        TInflateOutcome Fresh;
        std::thread([&] { Fresh = RunInflate(Short, Run); }).join();
        RunInflate(Long, Run);
        EXPECT_EQ(RunInflate(Short, Run), Fresh);
      }
}

} // namespace
} // namespace ovk::test
