/*
 * Checks the encoder and decoder from outside, by whole round trips and by comparing stream bodies
 * with bodies written by hand. The demo types carry their StateRecord descriptions, and fill makes
 * the large Graph used for round trips. bodyOf takes a stream apart, while streamOf puts a real
 * header before a hand-made body, so that Decode passes the layout check and reaches what is wrong
 * inside. In these bodies a reference is 1 for a new object whose value follows, or n + 2 for
 * object n, and a sequence or map begins with its count plus one.
 */
#include "pkg/machinestate/machinestate.hpp"

#include <cmath>
#include <deque>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>
#include <zlib.h>

namespace demo {

// In a body, a is one raw byte and b a zigzag varint, so Leaf{7, 3} is written as 7, 6. The
// padding between the two members must not be reported as a gap by LayoutGap.
struct Leaf {
  u8 a = 0;
  i32 b = 0;
  bool operator==(const Leaf&) const = default;
};
constexpr auto StateRecord(const Leaf*) {
  return machinestate::Record("demo.Leaf", machinestate::Field("a", &Leaf::a), machinestate::Field("b", &Leaf::b));
}

struct Node {
  i32 id = 0;
  std::unique_ptr<Node> next;
  // Does not own its node, so it may only name an object that already has a number when the field
  // is written. A node gets its number before its fields are written, which is why a later node
  // can look back at one whose next field is still in progress.
  Node* back = nullptr;  // observes an earlier node
};
constexpr auto StateRecord(const Node*) {
  return machinestate::Record("demo.Node", machinestate::Field("id", &Node::id),
                              machinestate::Field("next", &Node::next), machinestate::Field("back", &Node::back));
}

// Private fields and fields that cannot be stored.
class Counter {
 public:
  void set(u16 c, u8 r) {
    count_ = c;
    regs_.fill(r);
  }
  u16 count() const { return count_; }
  u8 reg(int i) const { return regs_[i]; }

 private:
  u16 count_ = 0;
  std::array<u8, 4> regs_{};
  // A mutex cannot be copied, which makes Counter and every Graph holding one uncopyable too. The
  // tests therefore fill graphs in place and compare them field by field.
  std::mutex mu_;
  std::function<void()> onFire_;
  // Being a friend, the description may name private members, and argument-dependent lookup still
  // finds it through the const Counter* parameter.
  friend constexpr auto StateRecord(const Counter*) {
    using machinestate::Kind;
    // The last two members have no storable value but are still listed, as Opaque: the layout
    // check then finds no hole, while the stream and the fingerprint leave them out.
    return machinestate::Record("demo.Counter", machinestate::Field("count", &Counter::count_),
                                machinestate::Field("regs", &Counter::regs_),
                                machinestate::Opaque("mu", &Counter::mu_, Kind::Chan),
                                machinestate::Opaque("onFire", &Counter::onFire_, Kind::Func));
  }
};

struct Graph {
  bool flag = false;
  i8 s8 = 0;
  i16 s16 = 0;
  i64 s64 = 0;
  u16 u16v = 0;
  u64 u64v = 0;
  float f32 = 0;
  double f64 = 0;
  std::string name;
  std::array<u8, 16> bytes{};
  std::array<Leaf, 3> leaves{};
  std::vector<u8> buf;
  // The optional separates an absent sequence from an empty one; both states have to survive a
  // round trip.
  std::optional<std::vector<i32>> maybe;
  std::vector<Leaf> list;
  std::map<i32, std::string> byNumber;
  std::unordered_map<std::string, u16> byName;
  std::unique_ptr<Node> head;
  std::shared_ptr<Leaf> sharedA, sharedB;
  Leaf* watch = nullptr;
  Counter counter;
};
constexpr auto StateRecord(const Graph*) {
  using machinestate::Field;
  // The order of the fields is the order of writing, and it matters for watch: it observes the
  // leaf that sharedA owns, so it has to come after sharedA. Moved in front of it, Encode would
  // refuse the pointer as one to an object not met before.
  return machinestate::Record(
      "demo.Graph", Field("flag", &Graph::flag), Field("s8", &Graph::s8), Field("s16", &Graph::s16),
      Field("s64", &Graph::s64), Field("u16v", &Graph::u16v), Field("u64v", &Graph::u64v), Field("f32", &Graph::f32),
      Field("f64", &Graph::f64), Field("name", &Graph::name), Field("bytes", &Graph::bytes),
      Field("leaves", &Graph::leaves), Field("buf", &Graph::buf), Field("maybe", &Graph::maybe),
      Field("list", &Graph::list), Field("byNumber", &Graph::byNumber), Field("byName", &Graph::byName),
      Field("head", &Graph::head), Field("sharedA", &Graph::sharedA), Field("sharedB", &Graph::sharedB),
      Field("watch", &Graph::watch), Field("counter", &Graph::counter));
}

// One value of each small shape, for hand-made bodies.
struct Wide {
  i64 v = 0;
};
constexpr auto StateRecord(const Wide*) {
  return machinestate::Record("demo.Wide", machinestate::Field("v", &Wide::v));
}

struct Floats {
  float f = 0;
  double d = 0;
};
constexpr auto StateRecord(const Floats*) {
  return machinestate::Record("demo.Floats", machinestate::Field("f", &Floats::f),
                              machinestate::Field("d", &Floats::d));
}

// The smallest body is 1, 0, 0, 0, 0: the root as a new object, both sequences absent, a string of
// length 0 and false. Unlike a sequence, a string begins with its plain length, so "x" is 1, 'x'.
struct Seqs {
  std::optional<std::vector<u8>> bytes;
  std::optional<std::vector<Leaf>> leaves;
  std::string text;
  bool last = false;
};
constexpr auto StateRecord(const Seqs*) {
  using machinestate::Field;
  return machinestate::Record("demo.Seqs", Field("bytes", &Seqs::bytes), Field("leaves", &Seqs::leaves),
                              Field("text", &Seqs::text), Field("last", &Seqs::last));
}

struct Inner {
  Leaf* ref = nullptr;
};
constexpr auto StateRecord(const Inner*) {
  return machinestate::Record("demo.Inner", machinestate::Field("ref", &Inner::ref));
}
// Wraps the observer one record deeper, so that errors have to report a path of two steps,
// .inner.ref.
struct Outer {
  Inner inner;
};
constexpr auto StateRecord(const Outer*) {
  return machinestate::Record("demo.Outer", machinestate::Field("inner", &Outer::inner));
}

// A record without fields adds no bytes to a stream, so the count of a sequence of them cannot be
// checked against the data that follows.
struct Empty {};
constexpr auto StateRecord(const Empty*) { return machinestate::Record("demo.Empty"); }
struct Empties {
  std::vector<Empty> list;
};
constexpr auto StateRecord(const Empties*) {
  return machinestate::Record("demo.Empties", machinestate::Field("list", &Empties::list));
}

struct BoolKeys {
  std::map<bool, u8> m;
};
constexpr auto StateRecord(const BoolKeys*) {
  return machinestate::Record("demo.BoolKeys", machinestate::Field("m", &BoolKeys::m));
}

// The functions sit inside a sequence, where Opaque cannot mark them one by one, so Encode must
// refuse the element itself.
struct Hooks {
  std::vector<std::function<void()>> hooks;
};
constexpr auto StateRecord(const Hooks*) {
  return machinestate::Record("demo.Hooks", machinestate::Field("hooks", &Hooks::hooks));
}

struct Keyed {
  std::unordered_map<i32, u8> m;
};
constexpr auto StateRecord(const Keyed*) {
  return machinestate::Record("demo.Keyed", machinestate::Field("m", &Keyed::m));
}

// Described without its last member: the layout check must find the gap.
struct Partial {
  u8 a = 0;
  u32 b = 0;
  u8 c = 0;
};
constexpr auto StateRecord(const Partial*) {
  return machinestate::Record("demo.Partial", machinestate::Field("a", &Partial::a),
                              machinestate::Field("b", &Partial::b));
}
// The member left out is in the middle. A u8 needs no alignment, so c could sit right after a; its
// real offset behind b cannot be explained by padding, and the gap is reported at c.
struct Skipping {
  u8 a = 0;
  u32 b = 0;
  u8 c = 0;
};
constexpr auto StateRecord(const Skipping*) {
  return machinestate::Record("demo.Skipping", machinestate::Field("a", &Skipping::a),
                              machinestate::Field("c", &Skipping::c));
}

}  // namespace demo

namespace machinestate {
namespace {

using demo::Graph;
using demo::Leaf;
using demo::Node;

// Compresses a body in one call, in the form Decode expects after the header. The negative window
// size selects raw DEFLATE without the zlib header and checksum. The output buffer is sized by
// compressBound, so a single deflate call with Z_FINISH can reach the end of the stream.
std::vector<u8> rawDeflate(std::span<const u8> body) {
  z_stream zs{};
  // EXPECT is used here and below because the ASSERT macros return without a value and do not
  // compile in a function that returns one.
  EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<u8> out(compressBound(uLong(body.size())) + 64);
  zs.next_in = const_cast<Bytef*>(body.data());
  zs.avail_in = uInt(body.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::vector<u8> rawInflate(std::span<const u8> data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  // The output is limited to 1 MiB: a longer body would not reach Z_STREAM_END, and the check
  // below would fail.
  std::vector<u8> out(1 << 20);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = uInt(data.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

std::vector<u8> bodyOf(std::span<const u8> stream) { return rawInflate(stream.subspan(kHeaderSize)); }

// Writes seven bits per byte, lowest first, with the top bit set on every byte but the last. For
// 300, the low seven bits 0x2C give 0xAC and the remaining 2 ends the loop, so the result is 0xAC,
// 0x02. Zero still gives one byte.
std::vector<u8> uvar(u64 v) {
  std::vector<u8> out;
  for (; v >= 0x80; v >>= 7) out.push_back(u8(v) | 0x80);
  out.push_back(u8(v));
  return out;
}
// Joins the parts of an expected body. An inner {1} is a vector holding the byte 1, not a vector
// of size 1, because list initialization prefers the initializer-list constructor.
std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const std::vector<u8> kMarker = uvar(kEndMarker);

// A stream for the roots' layout around a hand-made body.
template <class... R>
std::vector<u8> streamOf(Policy& p, std::span<const u8> body, R*... roots) {
  std::vector<u8> out;
  // The fingerprint depends only on the root types and the policy, so the header is valid whatever
  // the body holds.
  detail::writeHeader(out, p.Fingerprint(roots...));
  const auto z = rawDeflate(body);
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

// Gives the empty string on success, so comparing with "" checks that a call succeeded and prints
// its error if it did not.
std::string message(const tarvo::Result<void>& r) { return r ? "" : r.error().Message(); }

// Chooses values near the ends of their ranges, a string with a byte that is not valid UTF-8, and
// every kind of ownership the Graph has.
void fill(Graph& g) {
  g.flag = true;
  g.s8 = -100;
  g.s16 = -30000;
  g.s64 = INT64_MIN + 3;
  g.u16v = 0xBEEF;
  g.u64v = UINT64_MAX - 1;
  g.f32 = -1.5e-7f;
  g.f64 = 6.02214076e23;
  g.name = "Next\x01\xff";
  for (size_t i = 0; i < g.bytes.size(); i++) g.bytes[i] = u8(i * 17 + 1);
  g.leaves = {Leaf{1, -1}, Leaf{2, 1 << 20}, Leaf{3, 0}};
  // 200000 bytes are more than three times kBufferSize (3 * 65536 = 196608), so the run cannot fit
  // in one buffer of that size.
  g.buf.assign(200000, 0);
  // Groups as (i * 7) ^ (i >> 9). The first part alone would repeat every 256 bytes; the second
  // changes every 512, so a block restored to the wrong place is likely to be noticed.
  for (size_t i = 0; i < g.buf.size(); i++) g.buf[i] = u8(i * 7 ^ i >> 9);
  g.maybe = std::vector<i32>{-5, 0, 5};
  g.list = {Leaf{9, 9}, Leaf{8, -8}};
  g.byNumber = {{-3, "minus three"}, {7, "seven"}, {0, ""}};
  g.byName = {{"b", 2}, {"a", 1}, {"ab", 3}};
  // head -> n2 -> n3, n3 looks back at head (a cycle through an observer).
  g.head = std::make_unique<Node>();
  g.head->id = 1;
  g.head->next = std::make_unique<Node>();
  g.head->next->id = 2;
  g.head->next->next = std::make_unique<Node>();
  g.head->next->next->id = 3;
  g.head->next->next->back = g.head.get();
  // One leaf with two owners and an observer: the stream must hold it once, and the restored
  // pointers must again agree.
  g.sharedA = std::make_shared<Leaf>(Leaf{42, 4242});
  g.sharedB = g.sharedA;
  g.watch = g.sharedA.get();
  g.counter.set(0x1234, 0x56);
}

// LayoutGap gives the field in front of which bytes are unaccounted for, "(end)" when they follow
// the last described field, or an empty string. In Partial, b ends at offset 8 but the size is 12,
// more than the alignment of 4 explains.
TEST(Descriptions, EveryTestRecordIsCoveredAndAMissingMemberIsFound) {
  EXPECT_EQ(LayoutGap<Leaf>(), "");
  EXPECT_EQ(LayoutGap<Node>(), "");
  EXPECT_EQ(LayoutGap<demo::Counter>(), "");
  EXPECT_EQ(LayoutGap<Graph>(), "");
  EXPECT_EQ(LayoutGap<demo::Seqs>(), "");
  EXPECT_EQ(LayoutGap<demo::Partial>(), "(end)");
  EXPECT_EQ(LayoutGap<demo::Skipping>(), "c");
}

// A unique_ptr and a plain pointer to the same type get different names, so owning and observing
// pointers are told apart.
TEST(Descriptions, NamesCarryNamespaceAndShape) {
  const std::pair<std::string, std::string> cases[] = {
      {TypeOf<std::vector<u8>>().name, "[]uint8"},
      {TypeOf<std::optional<std::vector<Leaf>>>().name, "?[]demo.Leaf"},
      {TypeOf<std::array<Leaf, 3>>().name, "[3]demo.Leaf"},
      {TypeOf<std::unique_ptr<Node>>().name, "unique*demo.Node"},
      {TypeOf<Node*>().name, "*demo.Node"},
      {TypeOf<std::map<i32, std::string>>().name, "map[int32]string"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(RoundTrip, AWholeGraphComesBackWithItsSharingAndItsCycle) {
  Graph g;
  fill(g);
  Policy p;
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &g)), "");

  Graph r;
  r.maybe.reset();
  ASSERT_EQ(message(p.Decode(bytes, &r)), "");
  EXPECT_EQ(r.flag, g.flag);
  EXPECT_EQ((std::vector<i64>{r.s8, r.s16, r.s64}), (std::vector<i64>{g.s8, g.s16, g.s64}));
  EXPECT_EQ((std::vector<u64>{r.u16v, r.u64v}), (std::vector<u64>{g.u16v, g.u64v}));
  EXPECT_EQ(r.f32, g.f32);
  EXPECT_EQ(r.f64, g.f64);
  EXPECT_EQ(r.name, g.name);
  EXPECT_EQ(r.bytes, g.bytes);
  EXPECT_EQ(r.leaves, g.leaves);
  EXPECT_EQ(r.buf, g.buf);
  EXPECT_EQ(r.maybe, g.maybe);
  EXPECT_EQ(r.list, g.list);
  EXPECT_EQ(r.byNumber, g.byNumber);
  EXPECT_EQ(r.byName, g.byName);
  ASSERT_TRUE(r.head && r.head->next && r.head->next->next);
  EXPECT_EQ((std::vector<i32>{r.head->id, r.head->next->id, r.head->next->next->id}), (std::vector<i32>{1, 2, 3}));
  // The cycle must close on the restored head, not on the node of the graph that was written.
  EXPECT_EQ(r.head->next->next->back, r.head.get());
  EXPECT_EQ(r.head->next->next->next, nullptr);
  ASSERT_TRUE(r.sharedA);
  EXPECT_EQ(r.sharedA, r.sharedB);
  EXPECT_EQ(*r.sharedA, *g.sharedA);
  EXPECT_EQ(r.watch, r.sharedA.get());
  EXPECT_EQ(r.counter.count(), 0x1234);
  EXPECT_EQ(r.counter.reg(3), 0x56);

  // Encoding the restored graph gives the same stream.
  std::vector<u8> again;
  // Equal bytes also cover what the checks above could miss, and show that the iteration order of
  // the unordered map does not reach the stream.
  ASSERT_EQ(message(p.Encode(again, &r)), "");
  EXPECT_EQ(again, bytes);
}

TEST(RoundTrip, AnExistingObjectIsOverwrittenInPlace) {
  Graph g;
  fill(g);
  Policy p;
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &g)), "");
  g.head->next->id = 99;
  g.sharedA->b = 0;
  // The addresses are taken before the restore. Finding them unchanged afterwards, with the old
  // values back, shows that the objects were written to and not replaced, so pointers held
  // elsewhere stay valid.
  Node* const second = g.head->next.get();
  Leaf* const shared = g.sharedA.get();
  ASSERT_EQ(message(p.Decode(bytes, &g)), "");
  EXPECT_EQ(g.head->next.get(), second);
  EXPECT_EQ(second->id, 2);
  EXPECT_EQ(g.sharedA.get(), shared);
  EXPECT_EQ(shared->b, 4242);
}

TEST(Stream, BeginsWithItsMagicAndDigestAndTheBodyEndsWithTheMarker) {
  demo::Wide w{5};
  Policy p;
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &w)), "");
  ASSERT_GT(bytes.size(), kHeaderSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "ZXMSTATE1\n");
  const Digest d = p.Fingerprint(&w);
  EXPECT_TRUE(std::equal(d.begin(), d.end(), bytes.begin() + 10));
  const auto body = bodyOf(bytes);
  // The leading 1 announces the root as a new object, 10 is the zigzag form of 5, and the other
  // five bytes are the end marker as a varint.
  EXPECT_EQ(body, (std::vector<u8>{1, 10, 0xDE, 0x81, 0xDF, 0xD0, 0x05}));
}

// Zigzag maps v to 2v, and a negative v to -2v - 1, so small numbers of either sign stay short: 64
// becomes 128, which takes the two bytes 0x80, 0x01, and INT64_MIN becomes the largest u64.
TEST(Stream, SignedValuesAreZigzagged) {
  const std::pair<i64, std::vector<u8>> cases[] = {
      {0, {0}}, {-1, {1}}, {1, {2}}, {-2, {3}}, {64, {0x80, 0x01}}, {INT64_MIN, uvar(UINT64_MAX)},
  };
  Policy p;
  for (const auto& [v, want] : cases) {
    demo::Wide w{v};
    std::vector<u8> bytes;
    ASSERT_EQ(message(p.Encode(bytes, &w)), "");
    EXPECT_EQ(bodyOf(bytes), cat({{1}, want, kMarker})) << v;
    demo::Wide r;
    ASSERT_EQ(message(p.Decode(bytes, &r)), "");
    EXPECT_EQ(r.v, v);
  }
}

// &l and &l.a are the same address, so an object must be identified by its type as well. With the
// address alone, the second root would be written as a back reference to the whole record.
TEST(Stream, AReferenceToARecordAndOneToItsFirstFieldAreTwoObjects) {
  Leaf l{7, 3};
  Policy p;
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &l, &l.a, &l)), "");
  // The record (object 0: a, b), its first field (object 1), the record again.
  EXPECT_EQ(bodyOf(bytes), cat({{1, 7, 6, 1, 7, 2}, kMarker}));
}

TEST(Roots, ANullRootWritesNothing) {
  Policy p;
  std::vector<u8> bytes;
  Graph* none = nullptr;
  Leaf l;
  // The roots are checked before the header is written, so not even the valid first root leaves a
  // trace in bytes.
  EXPECT_EQ(message(p.Encode(bytes, &l, none)), "machinestate: a root must be a non-nil pointer, not *demo.Graph");
  EXPECT_TRUE(bytes.empty());
}

TEST(Roots, OneObjectGivenTwiceIsWrittenOnceAndMustComeBackAsOne) {
  Leaf l{1, 2};
  Policy p;
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &l, &l)), "");
  // New object, a = 1, b = 2 as zigzag 4, then 2 for object 0 in place of the second root.
  EXPECT_EQ(bodyOf(bytes), cat({{1, 1, 4, 2}, kMarker}));
  Leaf r;
  EXPECT_EQ(message(p.Decode(bytes, &r, &r)), "");
  EXPECT_EQ(r, l);
  // The stream says both roots are object 0, which is x by then, so y cannot satisfy the second
  // reference.
  Leaf x, y;
  EXPECT_EQ(message(p.Decode(bytes, &x, &y)),
            "machinestate: the saved state has this root as another object than the machine's");
}

// Works on the text before it is hashed. A type met again is named without its fields, which also
// ends the recursion through Node, whose next and back lead to Node again.
TEST(Fingerprint, ARecordMetManyTimesGivesItsFieldsOnceAndSelfReferenceEnds) {
  Policy p;
  const std::array<const TypeInfo*, 1> roots{&TypeOf<Graph*>()};
  const std::string text = detail::layoutText(p, roots);
  auto count = [&](std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  // Leaf: in the array, the list, two shared pointers and the observer.
  EXPECT_EQ(count("demo.Leaf|struct|"), 5u);
  EXPECT_EQ(count("a:uint8|uint8|"), 1u);
  EXPECT_EQ(count("demo.Node|struct|"), 3u);  // head, next, back
  EXPECT_EQ(count("id:"), 1u);
  EXPECT_EQ(count("onFire"), 0u);
  EXPECT_EQ(count("mu:"), 0u);
  // Fingerprint looks only at the pointer types, so null roots are allowed here, unlike in Encode.
  // A fresh Policy must give the same digest.
  EXPECT_EQ(p.Fingerprint(static_cast<Graph*>(nullptr)), Policy{}.Fingerprint(static_cast<Graph*>(nullptr)));
}

TEST(Fingerprint, ChangesWithEveryLayoutChange) {
  Policy plain;
  Policy skipField;
  skipField.SkipFields["demo.Leaf.b"] = true;
  // An entry set to false must count as no entry: it is the value that decides, not the presence
  // of the key.
  Policy skipNo;
  skipNo.SkipFields["demo.Leaf.b"] = false;
  Policy skipType;
  skipType.SkipTypes = {&TypeOf<Node>};
  Graph* g = nullptr;
  EXPECT_NE(plain.Fingerprint(g), skipField.Fingerprint(g));
  EXPECT_NE(plain.Fingerprint(g), skipType.Fingerprint(g));
  EXPECT_EQ(plain.Fingerprint(g), skipNo.Fingerprint(g));
  EXPECT_NE(plain.Fingerprint(static_cast<demo::Partial*>(nullptr)),
            plain.Fingerprint(static_cast<demo::Skipping*>(nullptr)));
}

TEST(Policy, AStreamOfAnotherSkipRuleIsRefusedBeforeAnythingChanges) {
  Graph g;
  fill(g);
  Policy p;
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &g)), "");
  Policy more;
  more.SkipFields["demo.Graph.name"] = true;
  Graph r;
  r.name = "kept";
  const auto res = more.Decode(bytes, &r);
  EXPECT_EQ(message(res), "machinestate: the saved state is of another layout");
  ASSERT_FALSE(res);
  EXPECT_TRUE(tarvo::Is(res.error(), ErrLayout));
  EXPECT_EQ(r.name, "kept");
  // g.flag was true when written, so a false here shows that no field was restored before the
  // refusal.
  EXPECT_FALSE(r.flag);
}

TEST(Policy, SkippedFieldsAndTypesKeepTheirValues) {
  Graph g;
  fill(g);
  Policy p;
  p.SkipFields["demo.Graph.name"] = true;
  // Naming Leaf itself also covers the arrays, sequences and pointers that lead to it, so
  // r.sharedA stays null below although g had one.
  p.SkipTypes = {&TypeOf<Leaf>};  // leaves, list, sharedA/B and watch
  std::vector<u8> bytes;
  ASSERT_EQ(message(p.Encode(bytes, &g)), "");
  Graph r;
  r.name = "mine";
  r.leaves[1] = Leaf{5, 5};
  r.list = {Leaf{1, 1}};
  ASSERT_EQ(message(p.Decode(bytes, &r)), "");
  EXPECT_EQ(r.name, "mine");
  EXPECT_EQ(r.leaves[1], (Leaf{5, 5}));
  EXPECT_EQ(r.list, (std::vector<Leaf>{Leaf{1, 1}}));
  EXPECT_EQ(r.sharedA, nullptr);
  EXPECT_EQ(r.buf, g.buf);  // the rest is restored
  EXPECT_EQ(r.byNumber, g.byNumber);
}

TEST(Policy, WithNeitherTableOnlyUnstorableFieldsAreLeftOut) {
  Policy p;
  const auto& rec = TypeOf<demo::Counter>();
  // The flags follow the order of the description: count, regs, mu, onFire. In Graph nothing is
  // left out, since the rule looks at its own fields and counter as a whole can be stored.
  EXPECT_EQ(p.skipped(rec), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(p.skipped(TypeOf<Graph>()), std::vector<bool>(TypeOf<Graph>().fields.size(), false));
}

// The two maps are filled in different orders and may iterate differently, so equal streams need
// sorted keys. The order is that of the signed values: -2 comes first, written as zigzag 3, though
// its zigzag form is larger than that of 0.
TEST(Maps, IntegerKeysAreWrittenInOrderWhateverOrderTheMapHolds) {
  demo::Keyed a, b;
  for (i32 k : {5, -2, 900, 0, 33}) a.m[k] = u8(k);
  for (i32 k : {33, 0, 900, -2, 5}) b.m[k] = u8(k);
  Policy p;
  std::vector<u8> x, y;
  ASSERT_EQ(message(p.Encode(x, &a)), "");
  ASSERT_EQ(message(p.Encode(y, &b)), "");
  EXPECT_EQ(x, y);
  const auto body = bodyOf(x);
  EXPECT_EQ(std::vector<u8>(body.begin(), body.begin() + 4),
            (std::vector<u8>{1, 6, 3, u8(-2)}));  // 5 entries, key -2 first
}

TEST(Maps, UnorderableKeysAndUnstorableElementsAreRefused) {
  Policy p;
  std::vector<u8> bytes;
  demo::BoolKeys bk;
  bk.m[true] = 1;
  EXPECT_EQ(message(p.Encode(bytes, &bk)), "machinestate: map keys of kind bool cannot be ordered");
  demo::Hooks h;
  h.hooks.emplace_back([] {});
  // A failed Encode leaves part of a stream behind, and the next call would append to it.
  bytes.clear();
  EXPECT_EQ(message(p.Encode(bytes, &h)), "machinestate: cannot save func at .hooks");
}

TEST(Sequences, AbsentAndEmptyAreWrittenApartAndComeBackSo) {
  Policy p;
  struct Case {
    std::optional<std::vector<u8>> bytes;
    std::optional<std::vector<Leaf>> leaves;
    std::vector<u8> body;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {1, 0, 0, 0, 0}},
      {std::vector<u8>{}, std::vector<Leaf>{}, {1, 1, 1, 0, 0}},
      {std::vector<u8>{9}, std::nullopt, {1, 2, 9, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    demo::Seqs s{c.bytes, c.leaves, "", false};
    std::vector<u8> out;
    ASSERT_EQ(message(p.Encode(out, &s)), "");
    EXPECT_EQ(bodyOf(out), cat({c.body, kMarker}));
    // Each field begins with a value the stream must replace. When the leaves are absent from the
    // stream, the target is given some first, so that a Decode which merely left the field alone
    // would be noticed.
    demo::Seqs r{std::vector<u8>{1, 2}, std::nullopt, "x", true};
    if (!c.leaves) r.leaves = std::vector<Leaf>{Leaf{}};
    ASSERT_EQ(message(p.Decode(out, &r)), "");
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.leaves, c.leaves);
  }
}

// A deque is a sequence like a vector: its bytes are written raw, whatever
// their value, and come back in order.
TEST(Sequences, ADequeIsWrittenAsAVectorOfTheSameElements) {
  // Three elements give the count 4. As varints 0x80 and 0xFF would take two bytes each, so the
  // body shows that they are copied as they are. Restoring into an empty deque and into one of
  // three elements must give the same result, with no old elements left.
  Policy p;
  std::deque<u8> q{0x01, 0x80, 0xFF};
  std::vector<u8> v{0x01, 0x80, 0xFF};
  std::vector<u8> fromDeque, fromVector;
  ASSERT_EQ(message(p.Encode(fromDeque, &q)), "");
  ASSERT_EQ(message(p.Encode(fromVector, &v)), "");
  EXPECT_EQ(bodyOf(fromDeque), bodyOf(fromVector));
  EXPECT_EQ(bodyOf(fromDeque), cat({{1, 4, 0x01, 0x80, 0xFF}, kMarker}));
  for (std::deque<u8> into : {std::deque<u8>{}, std::deque<u8>{7, 7, 7}}) {
    ASSERT_EQ(message(p.Decode(fromDeque, &into)), "");
    EXPECT_EQ(into, q);
  }
}

TEST(Floats, ComeBackBitForBit) {
  const std::pair<u32, u64> cases[] = {
      {0x00000000, 0x0000000000000000}, {0x80000000, 0x8000000000000000},  // zeros
      {0x00000001, 0x0000000000000001}, {0x3F800000, 0x3FF0000000000001},  // subnormal, one and a bit
      {0x7F800000, 0x7FF0000000000000}, {0xFF800000, 0xFFF0000000000000},  // infinities
      {0x7F800001, 0x7FF0000000000001}, {0xFFA00005, 0xFFF4000000000005},  // signalling NaNs
      {0x7FC12345, 0x7FF8123456789ABC},                                    // quiet NaN payloads
  };
  Policy p;
  for (const auto& [f, d] : cases) {
    demo::Floats v{std::bit_cast<float>(f), std::bit_cast<double>(d)};
    std::vector<u8> out;
    ASSERT_EQ(message(p.Encode(out, &v)), "");
    demo::Floats r;
    ASSERT_EQ(message(p.Decode(out, &r)), "");
    // Bit patterns are compared because a NaN is unequal to itself and -0.0 equals 0.0; comparing
    // values would fail on the one and miss the other.
    EXPECT_EQ(std::bit_cast<u32>(r.f), f) << std::hex << f;
    EXPECT_EQ(std::bit_cast<u64>(r.d), d) << std::hex << d;
  }
}

TEST(Decode, DamagedStreamsFailWithTheirOwnErrors) {
  Policy p;
  demo::Seqs root;
  demo::Outer outer;
  auto seqs = [&](std::vector<u8> body) { return streamOf(p, body, &root); };
  // One byte 9, an empty sequence of leaves, the string "x" and true. The cut, short and
  // wrong-magic streams are made from this one, and its clean decode at the end shows that the
  // damage causes their errors.
  auto good = seqs(cat({{1, 2, 9, 1, 1, 'x', 1}, kMarker}));
  auto cut = good;
  cut.resize(cut.size() - 3);
  auto shortHeader = std::vector<u8>(good.begin(), good.begin() + 41);
  auto badMagic = good;
  badMagic[8] = '2';
  // outerRoot selects the target: a bad back number needs a pointer field, which Seqs does not
  // have.
  struct Case {
    std::string name;
    std::vector<u8> stream;
    bool outerRoot;
    std::string want;
  };
  // Each body goes wrong at one point. The back number 7 means object 7 - 2 = 5 when only the root
  // is known. Nine bytes of 0xFF fill 63 bits, so the tenth may be at most 1 and 0x02 overflows.
  // The huge counts are 2^40 + 1 for sequences, which store their count plus one, but 2^40 for the
  // string; they must end as missing data, not as an allocation of that size.
  const Case cases[] = {
      {"fewer than 42 bytes", shortHeader, false, "machinestate: not saved state"},
      {"another magic", badMagic, false, "machinestate: not saved state"},
      {"one value more", seqs(cat({{1, 0, 0, 0, 0, 7}, kMarker})), false, "machinestate: not saved state"},
      {"a byte after the marker", seqs(cat({{1, 0, 0, 0, 0}, kMarker, {0}})), false,
       "machinestate: the saved state does not end where it should: byte 0x00 follows the end marker"},
      {"compressed data cut short", cut, false, "machinestate: the saved state ends early: unexpected EOF"},
      {"ends inside a varint", seqs({1, 0, 0, 0x80}), false,
       "machinestate: the saved state ends early: unexpected EOF"},
      {"ends inside a run of bytes", seqs({1, 4, 1, 2}), false,
       "machinestate: the saved state ends early: unexpected EOF"},
      {"ends before a boolean", seqs({1, 0, 0, 0}), false, "machinestate: EOF"},
      {"varint too long", seqs({1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), false,
       "machinestate: the saved state ends early: varint overflows a 64-bit integer"},
      {"a root that is no object", seqs(cat({{0}, kMarker})), false,
       "machinestate: the saved state does not begin with the roots given"},
      {"an unregistered back number", streamOf(p, cat({{1, 7}, kMarker}), &outer), true,
       "machinestate: a pointer refers to object 5 of 1 at .inner.ref"},
      {"2^40 bytes claimed", seqs(cat({{1}, uvar((u64(1) << 40) + 1), {1, 2, 3}})), false,
       "machinestate: the saved state ends early: unexpected EOF"},
      {"2^40 records claimed", seqs(cat({{1, 0}, uvar((u64(1) << 40) + 1), {1, 2, 3}})), false,
       "machinestate: the saved state ends early: EOF"},
      {"a 2^40-byte string claimed", seqs(cat({{1, 0, 0}, uvar(u64(1) << 40), {'a', 'b'}})), false,
       "machinestate: the saved state ends early: unexpected EOF"},
  };
  for (const Case& c : cases) {
    const auto r = c.outerRoot ? p.Decode(c.stream, &outer) : p.Decode(c.stream, &root);
    EXPECT_EQ(message(r), c.want) << c.name;
  }
  demo::Seqs r;
  EXPECT_EQ(message(p.Decode(good, &r)), "");
  EXPECT_EQ(r.text, "x");
}

TEST(Decode, AFailedSequenceLeavesTheOldOneWhole) {
  Policy p;
  demo::Seqs root;
  root.bytes = std::vector<u8>{4, 5, 6};
  // The count 3 stands for two bytes. The one that arrives must not show up in root.
  const auto stream = streamOf(p, std::vector<u8>{1, 3, 1}, &root);  // two bytes claimed, one there
  EXPECT_EQ(message(p.Decode(stream, &root)), "machinestate: the saved state ends early: unexpected EOF");
  EXPECT_EQ(root.bytes, (std::vector<u8>{4, 5, 6}));
}

TEST(Decode, HostileShapesFailWithoutExhaustingMemoryOrStack) {
  Policy p;
  Node head;
  std::vector<u8> chain{1};
  // Each pair is the id 1 in zigzag form and a new node for next. As next comes before back, every
  // pair opens a deeper level, and the 6000 levels would pass the limit long before the data ends.
  for (int i = 0; i < 3 * kMaxDepth; i++) chain.insert(chain.end(), {2, 1});  // id 1, next: a new node
  const auto r = p.Decode(streamOf(p, chain, &head), &head);
  // Only the beginning is compared, since the path gains another .next with each level.
  EXPECT_TRUE(message(r).starts_with("machinestate: objects nest deeper than 2000 at .next.next")) << message(r);

  demo::Empties e;
  // 2^40 stands for 2^40 - 1 = 1099511627775 elements. They consume no input, so the end of the
  // data would never stop the loop, and the count itself has to be refused.
  const auto claim = streamOf(p, cat({{1}, uvar(u64(1) << 40), kMarker}), &e);
  EXPECT_EQ(message(p.Decode(claim, &e)),
            "machinestate: a sequence of 1099511627775 elements that take no room at .list");
  EXPECT_TRUE(e.list.empty());
}

TEST(Observers, PointOnlyAtObjectsMetBefore) {
  Policy p;
  Leaf l{1, 1};
  demo::Outer outer{demo::Inner{&l}};
  std::vector<u8> bytes;
  EXPECT_EQ(
      message(p.Encode(bytes, &outer)),
      "machinestate: the pointer at .inner.ref refers to an object that no owning pointer or root reached before it");
  bytes.clear();
  ASSERT_EQ(message(p.Encode(bytes, &l, &outer)), "");  // the leaf is a root first
  // The leaf is object 0 with a = 1 and b = 1 (zigzag 2); then comes Outer as a new object, whose
  // ref is 2, a back reference to object 0.
  EXPECT_EQ(bodyOf(bytes), cat({{1, 1, 2, 1, 2}, kMarker}));
  demo::Outer back;
  Leaf r;
  ASSERT_EQ(message(p.Decode(bytes, &r, &back)), "");
  EXPECT_EQ(back.inner.ref, &r);

  // A stream that gives an observer an object of its own is refused, also
  // when the observer holds one.
  demo::Outer holding{demo::Inner{&l}};
  // After the root, the second 1 offers a new object for ref, with the values a = 3 and b = 2.
  // Accepting it would write them into l, which the last check rules out.
  const auto stream = streamOf(p, cat({{1, 1, 3, 4}, kMarker}), &holding);
  EXPECT_EQ(message(p.Decode(stream, &holding)),
            "machinestate: the pointer at .inner.ref does not own its object and refers to one not met before");
  EXPECT_EQ(l, (Leaf{1, 1}));
}

}  // namespace
}  // namespace machinestate
