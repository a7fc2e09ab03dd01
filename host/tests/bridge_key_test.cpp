/*
 * Checks the Z85 text encoding and the bridge key made with it: an entropy source fills a byte
 * buffer, and the encoded buffer is the key. The source is passed in as a function, so a test can
 * replace the system's with a fixed pattern or a failing one.
 */
#include "bridge/bridge_key.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "bridge/z85.h"

namespace talmeris::bridge {
namespace {

TEST(Z85, KnownVectors) {
  const std::array<std::uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  std::array<std::uint8_t, 16> zeros{};
  // Z85 writes every four bytes as five characters, so 16 bytes give 20.
  EXPECT_EQ(z85_encode(zeros), "00000000000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(z85_encode(ones), "%nSc0%nSc0%nSc0%nSc0");
  std::array<std::uint8_t, 16> counting;
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(z85_encode(counting), "009c61o!#m2NH?C3>iWS");
}

TEST(Z85, RefusesLengthsNotMultipleOfFour) {
  // Five bytes leave one over after the first group, and the encoder refuses rather than pads.
  std::array<std::uint8_t, 5> odd{};
  EXPECT_FALSE(z85_encode(odd).has_value());
}

TEST(BridgeKey, TwentyCharactersFromTheEntropySource) {
  EntropySource fixed = [](std::span<std::uint8_t> out) -> Result<void> {
    // The same bytes 0 to 15 as in the encoder test, so the key must equal that test's last
    // vector.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return {};
  };
  auto key = generate_bridge_key(fixed);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "009c61o!#m2NH?C3>iWS");
}

TEST(BridgeKey, OsEntropyGivesDifferentKeys) {
  std::set<std::string> keys;
  for (int i = 0; i < 4; ++i) {
    auto key = generate_bridge_key(os_entropy);
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(key->size(), kBridgeKeyChars);
    keys.insert(*key);
  }
  // The set drops duplicates, so a size of four means that no key came twice.
  EXPECT_EQ(keys.size(), 4u);
}

TEST(BridgeKey, EntropyFailureGivesNoKey) {
  EntropySource broken = [](std::span<std::uint8_t>) -> Result<void> {
    return Error{"no entropy"};
  };
  auto key = generate_bridge_key(broken);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "no entropy");
}

TEST(BridgeKey, EqualityIsExact) {
  EXPECT_TRUE(keys_equal("abc", "abc"));
  EXPECT_FALSE(keys_equal("abc", "abd"));
  // A matching prefix is not enough; the lengths must agree too.
  EXPECT_FALSE(keys_equal("abc", "abcd"));
  EXPECT_FALSE(keys_equal("", "a"));
}

}  // namespace
}  // namespace talmeris::bridge
