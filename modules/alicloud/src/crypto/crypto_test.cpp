#include "crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Crypto, Sha256KnownAnswers) {
  EXPECT_EQ(crypto::hex(crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto::hex(crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, Sha256PiecewiseMatchesWhole) {
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  std::string long_text;
  for (int i = 0; i < 100000; ++i) long_text += static_cast<char>(i * 31 + 7);
  struct Case {
    std::vector<std::string> pieces;
    std::string hex;
  };
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"", "", ""}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // FIPS 180-2 example of a message over two blocks, cut inside a block.
      {{two_blocks.substr(0, 55), two_blocks.substr(55)},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{long_text.substr(0, 64), long_text.substr(64, 65537), long_text.substr(65601)},
       crypto::hex(crypto::sha256(long_text))},
  };
  for (const auto& c : cases) {
    crypto::Sha256Stream stream = crypto::sha256_begin();
    for (const auto& piece : c.pieces) crypto::sha256_update(stream, piece);
    auto digest = crypto::sha256_end(stream);
    ASSERT_TRUE(digest);
    EXPECT_EQ(crypto::hex(*digest), c.hex);
    // A finished stream gives no second digest.
    EXPECT_FALSE(crypto::sha256_end(stream));
  }
}

TEST(Crypto, HmacSha256Rfc4231) {
  // RFC 4231 test cases 1 and 2.
  EXPECT_EQ(crypto::hex(crypto::hmac_sha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(crypto::hex(crypto::hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, Base64Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(crypto::base64(in), out) << in;
    EXPECT_EQ(crypto::base64_length(in.size()), out.size());
  }
}

TEST(Crypto, Base64PiecewiseMatchesWholeAndWritesNothingBeyond) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7 + 3);
  std::string whole = crypto::base64(data);
  // Pieces of 3 * 1000 bytes encoded into place, with a sentinel after each.
  std::string out(whole.size() + 1, '#');
  std::size_t in_pos = 0, out_pos = 0;
  while (in_pos < data.size()) {
    std::string_view piece = std::string_view(data).substr(in_pos, 3000);
    crypto::base64_encode_to(piece, out.data() + out_pos);
    out_pos += crypto::base64_length(piece.size());
    EXPECT_EQ(out[out_pos], '#');
    in_pos += piece.size();
  }
  EXPECT_EQ(out.substr(0, whole.size()), whole);
  EXPECT_EQ(out.back(), '#');
}

}  // namespace
