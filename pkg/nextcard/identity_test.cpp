/*
 * Checks how cards are told apart, signed and created. The identity tests work mostly on images
 * that hold little more than a sector 0 made by imageWith, while those for Resign, IdentityOfFile
 * and NewCard use real files in a temporary folder. Besides the results, they check what must stay
 * untouched: bytes outside the signature, a file already at the target path, and the folder after
 * a refused card.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcard {
namespace {

// Sector 0 of an image with one partition and the given signature.
test::MemImage imageWith(u32 sig, u64 size) {
  test::MemImage img(size);
  (void)img.WriteAt(test::MBR(0x0C, 2048, static_cast<u32>(size / kSectorBytes) - 2048), 0);
  // Set after the partition table, because that write covers the whole of sector 0, including
  // bytes 440 to 443.
  img.SetU32(440, sig);
  return img;
}

Identity identityOf(u32 sig, u64 size) {
  auto img = imageWith(sig, size);
  auto id = ReadIdentity(img, static_cast<i64>(size));
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and an
  // empty Identity is handed on.
  EXPECT_TRUE(id) << id.error().Message();
  return id.value_or(Identity{});
}

TEST(Identity, CompareGradesSizeTableAndSignature) {
  constexpr u64 kSize = 4 << 20;
  struct Case {
    const char* name;
    Identity a, b;
    Match want;
  };
  Identity otherTable = identityOf(7, kSize);
  // Table[12] is byte 458 of the sector, the low byte of the first partition's sector count. The 4
  // MiB image has 8192 - 2048 = 6144 sectors there, and the flip makes it 6145, while size and
  // signature stay equal.
  otherTable.Table[12] ^= 1;
  // In the "a sector larger" case the table differs as well, because imageWith derives the
  // partition's length from the size.
  const Case cases[] = {
      {"one side unsigned", identityOf(0, kSize), identityOf(0x1234, kSize), 1},
      {"both unsigned", identityOf(0, kSize), identityOf(0, kSize), 1},
      {"different signatures", identityOf(0x1234, kSize), identityOf(0x4321, kSize), 0},
      {"equal signatures", identityOf(0x1234, kSize), identityOf(0x1234, kSize), 2},
      {"a sector larger", identityOf(0x1234, kSize), identityOf(0x1234, kSize + kSectorBytes), 0},
      {"another table", identityOf(7, kSize), otherTable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Compare(c.b), c.want);
    // The grade must not depend on which card is asked.
    EXPECT_EQ(c.b.Compare(c.a), c.want);
  }
}

TEST(Identity, ReadIdentityTakesTheSignatureAndTableAndNeedsTheMark) {
  auto img = imageWith(0xA1B2C3D4, 4 << 20);
  // Deliberately not the image's real size, to show that the number is passed through.
  auto id = ReadIdentity(img, 12345);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->Sig, 0xA1B2C3D4u);
  EXPECT_EQ(id->Size, 12345);
  // Table starts at byte 446, so index 4 is byte 450, the partition type.
  EXPECT_EQ(id->Table[4], 0x0C);
  EXPECT_TRUE(id->Keyed());

  // Half of the 55 AA mark is not enough.
  img.SetByte(511, 0);
  auto bad = ReadIdentity(img, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "the image has no partition table");
}

TEST(Identity, StampSignsOnlyAnUnsignedCard) {
  auto signed_ = imageWith(0x11223344, 4 << 20);
  signed_.reads.clear();
  auto s = Stamp(signed_, 99);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->stamped);
  EXPECT_EQ(s->id.Sig, 0x11223344u);
  EXPECT_EQ(signed_.U32(440), 0x11223344u);

  auto blank = imageWith(0, 4 << 20);
  auto t = Stamp(blank, 99);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->stamped);
  EXPECT_NE(t->id.Sig, 0u);
  // The signature handed back has to be the one written to the card.
  EXPECT_EQ(blank.U32(440), t->id.Sig);

  test::MemImage none(4 << 20);
  auto u = Stamp(none, 99);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().Message(), "the image has no partition table");
  // The mark is checked before anything is written, so a refused image stays as it was.
  EXPECT_EQ(none.U32(440), 0u);
}

// The offsets at which two files differ.
std::vector<u64> differences(const std::string& a, const std::string& b) {
  auto x = tarvo::ReadFile(a, 1 << 24), y = tarvo::ReadFile(b, 1 << 24);
  EXPECT_TRUE(x && y);
  std::vector<u64> out;
  // The failure is already recorded above; returning here keeps the loop from using a file that
  // was not read.
  if (!x || !y) return out;
  EXPECT_EQ(x->size(), y->size());
  for (size_t i = 0; i < std::min(x->size(), y->size()); ++i)
    if ((*x)[i] != (*y)[i]) out.push_back(i);
  return out;
}

TEST(Identity, StampAndResignChangeOnlyTheSignatureBytes) {
  tarvo::test::TempDir dir("identity");
  std::vector<u8> bytes(64 * 1024);
  // A changing pattern instead of zeros, so that a stray write, even of zeros, is likely to show
  // up as a difference.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(i * 7 + 3);
  const auto mbr = test::MBR(0x0C, 1, 100);
  // Only the table and the mark are copied; the bytes before the signature keep the pattern. The
  // signature is then zeroed, since Stamp would leave a signed card alone.
  std::copy(mbr.begin() + 446, mbr.end(), bytes.begin() + 446);
  for (int i = 440; i < 444; ++i) bytes[static_cast<size_t>(i)] = 0;
  const std::string orig = dir.Write("orig.img", bytes), card = dir.Write("card.img", bytes);

  {
    // The block ends the life of the open image before the files are compared.
    auto f = OpenImageRW(card);
    ASSERT_TRUE(f);
    auto s = Stamp(**f, static_cast<i64>(bytes.size()));
    ASSERT_TRUE(s && s->stamped);
  }
  for (u64 at : differences(orig, card)) EXPECT_TRUE(at >= 440 && at < 444) << at;
  auto before = IdentityOfFile(card);
  ASSERT_TRUE(before);
  ASSERT_TRUE(Resign(card));
  for (u64 at : differences(orig, card)) EXPECT_TRUE(at >= 440 && at < 444) << at;
  auto after = IdentityOfFile(card);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->Keyed());
  // Size and table are still equal, so the grade of 0 comes from the new signature alone.
  EXPECT_EQ(before->Compare(*after), 0);
}

TEST(Identity, IdentityOfFileRefusesFoldersAndSpecialFiles) {
  tarvo::test::TempDir dir("identity");
  auto folder = IdentityOfFile(dir.Path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "a folder is not a card image");
  const std::string fifo = dir / "pipe";
  // Nothing ever writes to this pipe, so an attempt to open it for reading could hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = IdentityOfFile(fifo);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().Message(), "not an ordinary file");
}

TEST(NewCard, RefusesACardBelow280MiB) {
  tarvo::test::TempDir dir("newcard");
  Node root = NewDir("");
  const std::string path = dir / "small.img";
  // One byte below the limit. The size is checked before the .part file is made, so neither file
  // may exist afterwards.
  auto r = NewCard(path, static_cast<i64>(kOwnCardBytes) - 1, root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "a card has to be 280 MB or more");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(NewCard, MakesASignedSparseCardWithOnePartitionFrom2048) {
  tarvo::test::TempDir dir("newcard");
  Node root = NewDir("");
  root.Add("HELLO.TXT", std::vector<u8>{'h', 'i'});
  const std::string path = dir / "new.img";
  ASSERT_TRUE(NewCard(path, static_cast<i64>(kOwnCardBytes), root));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  EXPECT_EQ(std::filesystem::file_size(path), kOwnCardBytes);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes. The limit is an eighth of the card, 35 MiB of 280, which
  // leaves room for the FATs and the one small file.
  EXPECT_LT(static_cast<u64>(st.st_blocks) * 512, kOwnCardBytes / 8) << "the image is not sparse";

  auto img = OpenImage(path);
  ASSERT_TRUE(img);
  std::array<u8, kSectorBytes> s0{};
  ASSERT_TRUE((*img)->ReadAt(s0, 0));
  EXPECT_EQ(s0[446], 0);
  EXPECT_EQ(s0[450], 0x0C);
  EXPECT_EQ(u32{s0[454]} | u32{s0[455]} << 8 | u32{s0[456]} << 16 | u32{s0[457]} << 24, 2048u);
  // 280 MiB are 573440 sectors, and the 2048 before the partition are taken off.
  EXPECT_EQ(u32{s0[458]} | u32{s0[459]} << 8 | u32{s0[460]} << 16 | u32{s0[461]} << 24, 571392u);
  auto id = IdentityOfFile(path);
  ASSERT_TRUE(id);
  EXPECT_TRUE(id->Keyed());
  auto vol = Open(**img);
  ASSERT_TRUE(vol) << vol.error().Message();
  // Looked up in lower case although it was added in upper case, since names are matched without
  // regard to case.
  const Node* hello = vol->Root.Find("hello.txt");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->Size, 2u);
}

TEST(NewCard, LeavesAnExistingFileAloneAndNoPartBehind) {
  tarvo::test::TempDir dir("newcard");
  const std::vector<u8> old{1, 2, 3};
  const std::string path = dir.Write("there.img", old);
  Node root = NewDir("");
  // The size is valid here, so NewCard gets as far as making its .part file and has to remove it
  // again when it finds the path taken.
  auto r = NewCard(path, static_cast<i64>(kOwnCardBytes), root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), path + " is already there");
  EXPECT_EQ(tarvo::ReadFile(path, 100).value_or(std::vector<u8>{}), old);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
}  // namespace nextcard
