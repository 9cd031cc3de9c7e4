// A 48K on the headless runner with a DivMMC and a FAT card image made by the
// system's tools: a program maps the DivMMC in through CONMEM, initialises
// the card over SPI and reads block 0 into RAM.
#include "app/machine/headless.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/card/divmmc.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

// Results: 0x9100 the R1 of CMD0, CMD8, ACMD41, CMD58, CMD17; 0x9105 the
// OCR's first byte; 0x9106 the byte at 0x0000 under CONMEM; 0x9110 0xAA when
// done. Block 0 goes to 0xA000.
constexpr const char* kProgram = R"(
        org 0x8000
        di
        ld sp, 0x9000
        ld a, 0x80
        out (0xE3), a
        ld a, (0x0000)
        ld (0x9106), a
        ld a, 0xFE
        out (0xE7), a
        ld hl, cmd0
        call command
        ld (0x9100), a
        ld hl, cmd8
        call command
        ld (0x9101), a
        call rd
        call rd
        call rd
        call rd
        ld hl, cmd55
        call command
        ld hl, acmd41
        call command
        ld (0x9102), a
        ld hl, cmd58
        call command
        ld (0x9103), a
        call rd
        ld (0x9105), a
        call rd
        call rd
        call rd
        ld hl, cmd17
        call command
        ld (0x9104), a
token:  call rd
        cp 0xFE
        jr nz, token
        ld hl, 0xA000
        ld bc, 0x00EB
        inir
        inir
        call rd
        call rd
        ld a, 0xFF
        out (0xE7), a
        ld a, 0xAA
        ld (0x9110), a
done:   jr done

command:
        ld b, 6
send:   ld a, (hl)
        out (0xEB), a
        inc hl
        djnz send
answer: in a, (0xEB)
        cp 0xFF
        jr z, answer
        ret
rd:     in a, (0xEB)
        ret

cmd0:   db 0x40, 0, 0, 0, 0, 0x95
cmd8:   db 0x48, 0, 0, 0x01, 0xAA, 0x87
cmd55:  db 0x77, 0, 0, 0, 0, 0x65
acmd41: db 0x69, 0x40, 0, 0, 0, 0x77
cmd58:  db 0x7A, 0, 0, 0, 0, 0xFD
cmd17:  db 0x51, 0, 0, 0, 0, 0x55
)";

TEST(DivMMCHeadless, ProgramReadsBlockZeroOverSPI) {
  if (std::system("command -v pasmo mkfs.fat mcopy >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pasmo, mkfs.fat or mcopy is not installed";
  RomFolder roms;
  const std::string src = roms.path + "/spi.asm", bin = roms.path + "/spi.bin", img = roms.path + "/card.img";
  roms.write("spi.asm", std::vector<u8>(kProgram, kProgram + std::string_view(kProgram).size()));
  roms.write("hello.txt", std::vector<u8>{'h', 'i', '\n'});
  ASSERT_EQ(std::system(fmt::format("pasmo --bin {} {} >/dev/null", src, bin).c_str()), 0);
  ASSERT_EQ(std::system(fmt::format("mkfs.fat -C -n TARVO {} 1024 >/dev/null && mcopy -i {} {}/hello.txt ::HELLO.TXT",
                                    img, img, roms.path)
                            .c_str()),
            0);
  auto code = ReadFile(bin, 4096);
  ASSERT_TRUE(code) << code.error().Message();
  auto image = ReadFile(img, 2 << 20);
  ASSERT_TRUE(image) << image.error().Message();
  ASSERT_EQ(image->size(), 1024u * 1024);

  auto made = NewHeadlessMachine("48k", roms.path);
  ASSERT_TRUE(made) << made.error().Message();
  Tarvo& m = **made;
  auto card = openSDCardImage(img, false);
  ASSERT_TRUE(card) << card.error().Message();
  std::vector<u8> divROM(kDivMMCROMSize, 0x00);
  divROM[0] = 0xD1;
  EnableDivMMC(m, std::move(card->image), image->size(), divROM);
  m.memory.Load(0x8000, *code);
  m.cpu.PC = 0x8000;
  RunFrames(m, 5);

  ASSERT_EQ(m.memory.Read(0x9110), 0xAA);
  EXPECT_EQ(m.memory.PeekMap(0x9100, 7), (std::vector<u8>{0x01, 0x01, 0x00, 0x00, 0x00, 0xC0, 0xD1}));
  EXPECT_EQ(m.memory.PeekMap(0xA000, 512), std::vector<u8>(image->begin(), image->begin() + 512));
}

}  // namespace
}  // namespace tarvo
