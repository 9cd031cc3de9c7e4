// Card identities (disk signature, file size, partition table) and new cards.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

using tarvo::Fail;
using tarvo::Failf;

using detail::causeOf;

namespace {

// Stores v low byte first, whatever the byte order of the machine: 0x0800 becomes 00 08 00 00.
void putLE32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

// Grades from 0 (another card) over 1 (size and table agree, but a side has no signature to
// confirm it) to 2 (the signatures agree too). Swapping the sides gives the same grade.
Match Identity::Compare(const Identity& other) const {
  if (Size != other.Size || Table != other.Table) return 0;
  if (Sig == 0 || other.Sig == 0) return 1;
  return Sig == other.Sig ? 2 : 0;
}

// The size is recorded as the caller gives it and is not measured. An image shorter than one
// sector is refused like one without the 55 AA mark.
Result<Identity> ReadIdentity(ImageReader& img, i64 size) {
  std::array<u8, kSectorBytes> s0{};
  auto got = img.ReadAt(s0, 0);
  if (!got) return Fail(tarvo::Wrap("reading the partition table", got.error()));
  if (*got < kSectorBytes || s0[510] != 0x55 || s0[511] != 0xAA) return Failf("the image has no partition table");
  Identity id;
  id.Sig = u32{s0[440]} | u32{s0[441]} << 8 | u32{s0[442]} << 16 | u32{s0[443]} << 24;
  id.Size = size;
  std::memcpy(id.Table.data(), s0.data() + 446, id.Table.size());
  return id;
}

Result<Identity> IdentityOfFile(const std::string& path) {
  struct stat st {};
  // The kind of file is settled before opening, since opening a pipe can block until a writer
  // comes.
  if (::stat(path.c_str(), &st) != 0) return Failf("stat {}: {}", path, causeOf(errno));
  if (S_ISDIR(st.st_mode)) return Failf("a folder is not a card image");
  if (!S_ISREG(st.st_mode)) return Failf("not an ordinary file");
  auto img = OpenImage(path);
  if (!img) return Fail(img.error());
  return ReadIdentity(**img, static_cast<i64>((*img)->Size()));
}

u32 NewSignature() {
  while (true) {
    std::array<u8, 4> b{};
    const ssize_t n = ::getrandom(b.data(), b.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // A short read counts as a failure too; it leaves errno unset, so EIO is reported in its
    // place.
    if (n != static_cast<ssize_t>(b.size())) {
      std::fprintf(stderr, "nextcard: no random numbers: %s\n", causeOf(n < 0 ? errno : EIO).c_str());
      std::abort();
    }
    const u32 v = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
    // Zero stands for an unsigned card, so it is drawn again.
    if (v != 0) return v;
  }
}

Result<void> detail::writeSignature(ImageWriter& img, u32 sig) {
  std::array<u8, 4> b{};
  putLE32(b.data(), sig);
  return img.WriteAt(b, 440);
}

Result<Stamped> Stamp(ReadWriterAt& card, i64 size) {
  auto id = ReadIdentity(card, size);
  if (!id) return Fail(id.error());
  if (id->Keyed()) return Stamped{false, *id};
  const u32 sig = NewSignature();
  if (auto w = detail::writeSignature(card, sig); !w) return Fail(w.error());
  // The returned identity has to match what is now on the card.
  id->Sig = sig;
  return Stamped{true, *id};
}

Result<void> Resign(const std::string& path) {
  auto img = OpenImageRW(path);
  if (!img) return Fail(img.error());
  // Read only for its check of the mark, so that a file without a partition table is left
  // unwritten.
  if (auto id = ReadIdentity(**img, 0); !id) return Fail(id.error());
  return detail::writeSignature(**img, NewSignature());
}

// Needs a size above kNewCardStart sectors, or the subtraction wraps; NewCard makes sure of that
// first.
std::array<u8, kSectorBytes> NewMBR(u64 size) {
  std::array<u8, kSectorBytes> m{};
  putLE32(&m[440], NewSignature());
  m[450] = 0x0C;
  putLE32(&m[454], kNewCardStart);
  putLE32(&m[458], static_cast<u32>(size / kSectorBytes - kNewCardStart));
  m[510] = 0x55;
  m[511] = 0xAA;
  return m;
}

Result<void> NewCard(const std::string& path, i64 size, Node& root) {
  // The signed comparison also refuses a negative size.
  if (size < static_cast<i64>(kOwnCardBytes)) return Failf("a card has to be 280 MB or more");
  const auto mbr = NewMBR(static_cast<u64>(size));
  const std::string part = path + ".part";
  auto img = CreateImage(part, static_cast<u64>(size), 0644);
  if (!img) return Fail(img.error());
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link at path counts as there.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    img->reset();
    std::filesystem::remove(part, ec);
    return Failf("{} is already there", path);
  }
  // Must equal the count in the partition entry. For 280 MiB it is 573440 - 2048 = 571392.
  const u32 sectors = static_cast<u32>(static_cast<u64>(size) / kSectorBytes - kNewCardStart);
  auto built = Build(**img, mbr, kNewCardStart, sectors, root, nullptr, nullptr);
  // Closed explicitly because a write error may show only now; the card gets its final name only
  // if both steps succeed.
  auto closed = (*img)->Close();
  img->reset();
  if (!built || !closed) {
    std::filesystem::remove(part, ec);
    return Fail(!built ? built.error() : closed.error());
  }
  if (::rename(part.c_str(), path.c_str()) != 0) return Failf("rename {} {}: {}", part, path, causeOf(errno));
  return {};
}

}  // namespace nextcard
