// The disk keys acting on the real floppy drive.
#include <gtest/gtest.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/input/files.hpp"
#include "app/machine/machine.hpp"

namespace tarvo {
namespace {

TEST(DriveKeys, AWrittenBlankDiskStaysInTheDrive) {
  auto m = NewTarvo(kAudioBackendSilent);
  InstallDrive(*m);
  m->io.EnableFDC();
  std::vector<std::string> notices;
  // Every notice is kept, in order, so back() is the latest.
  m->OnNotice = [&](std::string_view s) { notices.emplace_back(s); };
  handleInsertBlankDisk(*m);  // F5
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(),
            "A blank formatted disk is in the drive: SAVE \"name\" puts a BASIC program on it, CAT lists it, F8 "
            "keeps it in a file");
  FDC765* f = fdcOf(m->io);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->diskPresent());
  // The fresh disk starts unmodified, so the flag set later comes from the write.
  EXPECT_FALSE(f->diskModified());

  // SAVE on the Spectrum: sector 1 of cylinder 0 written through the ports.
  test::send(*f, {0x05, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF});
  // The size code 2 in the command means 128 << 2 = 512 bytes, so the loop supplies one whole
  // sector.
  for (int i = 0; i < 512; i++) f->WriteData(0x5A);
  (void)test::readResult(*f, 7);
  ASSERT_TRUE(f->diskModified());

  // F6 runs on the disk F5 left behind, so F5 must have refused without changing it.
  for (auto [key, press] : {std::pair{"F5", &handleInsertBlankDisk}, std::pair{"F6", &handleEjectDisk}}) {
    SCOPED_TRACE(key);
    press(*m);
    EXPECT_EQ(notices.back(), "This is a blank disk: use Save Disk As to put it in a file");
    EXPECT_TRUE(f->diskPresent());
    EXPECT_TRUE(f->diskModified());
    EXPECT_EQ(f->diskFilename(), "");
    auto sector = f->sectorBytes(0, 0, 1);
    ASSERT_TRUE(sector.has_value());
    // The disk must still hold the written bytes, as a new blank would also be present.
    EXPECT_EQ(std::vector<u8>(sector->begin(), sector->end()), std::vector<u8>(512, 0x5A));
  }
}

}  // namespace
}  // namespace tarvo
