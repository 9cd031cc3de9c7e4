// The walk behind machinestate.hpp: the writer and the reader of the stream's
// body, each a template over the described types. Include machinestate.hpp,
// not this file.
#pragma once

#include "pkg/machinestate/machinestate.hpp"

namespace machinestate::detail {

// An address alone does not name an object: a struct and its first member start at the same
// address. Pairing the address with the type keeps the two apart as separate objects.
struct PtrKey {
  const void* addr;
  const TypeInfo* type;
  bool operator==(const PtrKey&) const = default;
};
struct PtrKeyHash {
  size_t operator()(const PtrKey& k) const {
    return std::hash<const void*>()(k.addr) * 31 + std::hash<const void*>()(k.type);
  }
};

// Decides at compile time whether a map can be saved. bool is left out although it is an integral
// type; enums and std::string join the integers.
template <class T>
constexpr bool kOrderedKey =
    (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T> || std::is_same_v<T, std::string>;

// The map-key order: integers by value, strings byte-wise unsigned.
template <class K>
bool keyLess(const K& a, const K& b) {
  if constexpr (std::is_same_v<K, std::string>) {
    const size_t n = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned, so 0xC3 sorts after 'z' even where char is signed. The
    // call is skipped when either string is empty.
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    // With a common prefix the shorter string comes first: "ab" and "abc" tie over two bytes, then
    // 2 < 3 decides.
    return c != 0 ? c < 0 : a.size() < b.size();
  } else {
    return a < b;
  }
}

// The writer: buffers the body and deflates it into out.
class Encoder {
 public:
  Encoder(Policy& p, std::vector<u8>& out);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void put(u8 b) {
    // The flush comes before the store, so a full buffer stays pending until the next byte or
    // until it is flushed elsewhere.
    if (n_ == kBufferSize) flush();
    buf_[n_++] = b;
  }
  void put(std::span<const u8> bytes);
  // Seven bits per byte, low group first, the high bit set on every byte but the last. 300 goes
  // out as 0xAC 0x02: 300 & 0x7F is 0x2C, and 300 >> 7 is 2.
  void uvarint(u64 v) {
    while (v >= 0x80) {
      put(u8(v) | 0x80);
      v >>= 7;
    }
    put(u8(v));
  }
  // Folds the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0,
  // 1, 2, 3. v >> 63 is all ones for a negative v and flips the shifted bits.
  void varint(i64 v) { uvarint((u64(v) << 1) ^ u64(v >> 63)); }

  template <class T>
  void value(const T& v);
  // A root or an owning reference: the object follows when met first.
  template <class E>
  void reference(const E* p);
  // An observing reference: only to an object met before.
  template <class E>
  void observe(const E* p);

  // The end marker, the last of the buffer and the compressor's close.
  [[nodiscard]] tarvo::Result<void> finish();
  [[nodiscard]] bool failed() const { return err_.has_value(); }
  // Call it only when failed() is true: it dereferences the optional without a check.
  [[nodiscard]] const tarvo::Error& error() const { return *err_; }

 private:
  template <class T>
  void record(const T& v);
  template <class M>
  void map(const M& m);
  void flush();
  void fail(std::string text);
  [[nodiscard]] std::string path() const;

  struct Deflater;
  Policy& policy_;
  std::unique_ptr<Deflater> z_;
  std::vector<u8> buf_;
  size_t n_ = 0;
  // The number given to each object on its first visit, counted by next_. The Decoder rebuilds the
  // same numbering as indexes into its own objects_, so both must register objects in the same
  // order.
  std::unordered_map<PtrKey, u64, PtrKeyHash> objects_;
  u64 next_ = 0;
  int depth_ = 0;
  // The names of the fields being walked, outermost first; record() pushes one before a member and
  // pops it after.
  std::vector<std::string_view> path_;
  // Once set, value(), reference() and observe() return at once, so callers need not test after
  // each write.
  std::optional<tarvo::Error> err_;
};

// The reader: inflates the body through a buffer and reads values in place.
class Decoder {
 public:
  Decoder(Policy& p, std::span<const u8> body);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // One byte; false at the end of the data (the reader's own error is then
  // readerError()).
  bool byte(u8& b) {
    // refill() is asked only when the buffer is used up, so pos_ never passes end_ here.
    if (pos_ == end_ && !refill()) return false;
    b = buf_[pos_++];
    consumed_++;
    return true;
  }
  u64 uvarint();
  i64 varint() {
    const u64 u = uvarint();
    // Undoes the writer's sign folding: u = 3 gives 1 ^ -1 = -2, and u = 4 gives 2 ^ 0 = 2.
    return i64(u >> 1) ^ -i64(u & 1);
  }
  // Exactly n bytes into dst.
  void fill(u8* dst, size_t n);

  template <class T>
  void root(T* p);
  template <class T>
  void value(T& v);

  // After the end marker: the data must end there.
  void expectEnd();
  [[nodiscard]] bool failed() const { return err_.has_value(); }
  [[nodiscard]] const tarvo::Error& error() const { return *err_; }
  void fail(std::string text);

 private:
  enum class End { None, Eof, Unexpected, Damaged };
  struct Object {
    void* addr;
    // Compared before addr is cast back from void*, since the address itself no longer carries its
    // type.
    const TypeInfo* type;
    std::shared_ptr<void> shared;  // set when a shared_ptr owns it
  };

  template <class T>
  void record(T& v);
  template <class V>
  void sequence(V& v, u64 n);
  template <class M>
  void map(M& m, u64 n);
  template <class P>
  void reference(P& p);
  // Fills the buffer; false when no byte more comes (end_ says why).
  bool refill();
  [[nodiscard]] std::string readerError() const;
  void endsEarly(bool partway);
  [[nodiscard]] std::string path() const;

  struct Inflater;
  Policy& policy_;
  std::unique_ptr<Inflater> z_;
  std::vector<u8> buf_;
  size_t pos_ = 0, end_ = 0;
  End ended_ = End::None;
  // Grows with the data handed out; sequence() compares it with an earlier value to notice
  // elements that occupy no bytes.
  u64 consumed_ = 0;
  // Indexed by object number. Entries are only appended, so the reference value n stands for
  // objects_[n - 2].
  std::vector<Object> objects_;
  int depth_ = 0;
  std::vector<std::string_view> path_;
  std::optional<tarvo::Error> err_;
};

template <class T>
void Encoder::value(const T& v) {
  if (err_) return;
  // bool must be tested before the integral branch, which would also accept it and write a varint
  // instead of the single byte the reader expects.
  if constexpr (std::is_same_v<T, bool>) {
    put(v ? 1 : 0);
  } else if constexpr (std::is_enum_v<T>) {
    value(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      varint(i64(v));
    } else {
      uvarint(u64(v));
    }
  } else if constexpr (std::is_same_v<T, float>) {
    uvarint(widen(std::bit_cast<u32>(v)));
  } else if constexpr (std::is_same_v<T, double>) {
    // The bit pattern is written, not the number, so negative zero and NaN payloads come through
    // unchanged.
    uvarint(std::bit_cast<u64>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    uvarint(v.size());
    put(std::span(reinterpret_cast<const u8*>(v.data()), v.size()));
  } else if constexpr (IsStdArray<T>::value) {
    // No length is written for an array: its size is part of the type, and the reader takes it
    // from there.
    if constexpr (std::is_same_v<typename T::value_type, u8>) {
      put(std::span<const u8>(v.data(), v.size()));
    } else {
      for (const auto& e : v) value(e);
    }
  } else if constexpr (IsVector<T>::value || IsOptVector<T>::value) {
    if constexpr (IsOptVector<T>::value) {
      // 0 stands for an absent sequence, and a present one writes its size plus one. An empty
      // vector is therefore 1 and three elements are 4.
      if (!v) return uvarint(0);
    }
    const auto& s = [&]() -> const auto& {
      if constexpr (IsOptVector<T>::value) {
        return *v;
      } else {
        return v;
      }
    }
    ();
    uvarint(u64(s.size()) + 1);
    using S = std::decay_t<decltype(s)>;
    if constexpr (std::is_same_v<typename S::value_type, u8> && kContiguous<S>) {
      put(std::span<const u8>(s.data(), s.size()));
    } else if constexpr (std::is_same_v<typename S::value_type, u8>) {
      // Bytes go out raw here too, so the stream is the same whether or not the container is
      // contiguous; as varints, values from 0x80 up would take two bytes.
      for (const u8 b : s) put(std::span<const u8>(&b, 1));
    } else {
      for (const auto& e : s) value(static_cast<const typename std::decay_t<decltype(s)>::value_type&>(e));
    }
  } else if constexpr (IsMap<T>::value) {
    map(v);
  } else if constexpr (IsOptMap<T>::value) {
    if (!v) return uvarint(0);
    map(*v);
  } else if constexpr (IsUnique<T>::value || IsShared<T>::value) {
    reference(v.get());
  } else if constexpr (kObserver<T>) {
    observe(v);
  } else if constexpr (Described<T>) {
    record(v);
  } else {
    fail(fmt::format("cannot save {} at {}", KindName(TypeOf<T>().kind), path()));
  }
}

template <class E>
void Encoder::reference(const E* p) {
  if (err_) return;
  if (!p) return uvarint(0);
  // const and volatile are stripped so that a pointer to const E and a pointer to E find the same
  // object.
  const PtrKey key{p, &TypeOf<std::remove_cv_t<E>>()};
  // The object is numbered before its contents are written. A cycle that leads back to it
  // therefore finds the entry and writes a back-reference instead of recursing for ever.
  auto [it, fresh] = objects_.try_emplace(key, next_);
  // 0 means null and 1 means that a new object follows, so known objects start at 2. Object 0 is
  // written as 2 and object 3 as 5.
  if (!fresh) return uvarint(it->second + 2);
  next_++;
  uvarint(1);
  // depth_ is not lowered on this path, which does no harm because the error ends the walk.
  if (++depth_ > kMaxDepth) return fail(fmt::format("objects nest deeper than {} at {}", kMaxDepth, path()));
  value(*p);
  depth_--;
}

template <class E>
void Encoder::observe(const E* p) {
  if (err_) return;
  if (!p) return uvarint(0);
  // A lookup only: observing never registers an object. Fields must therefore be ordered so that
  // the owner is walked before its observers.
  const auto it = objects_.find(PtrKey{p, &TypeOf<std::remove_cv_t<E>>()});
  if (it == objects_.end())
    return fail(
        fmt::format("the pointer at {} refers to an object that no owning pointer or root reached before it", path()));
  uvarint(it->second + 2);
}

template <class M>
void Encoder::map(const M& m) {
  using K = typename M::key_type;
  if constexpr (!kOrderedKey<K>) {
    fail(fmt::format("map keys of kind {} cannot be ordered", KindName(TypeOf<K>().kind)));
  } else {
    uvarint(u64(m.size()) + 1);
    std::vector<const typename M::value_type*> entries;
    entries.reserve(m.size());
    for (const auto& e : m) entries.push_back(&e);
    // Pointers to the entries are sorted, not copies, so that equal maps give equal bytes whatever
    // order the container iterates in.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return keyLess(a->first, b->first); });
    for (const auto* e : entries) {
      value(e->first);
      value(e->second);
    }
  }
}

// Calls each(name, member) for every field of v's description, in order,
// but the opaque ones and those skip marks (skip has one mark per field,
// opaque ones included).
template <class T, class V, class F>
void eachField(V& v, const std::vector<bool>& skip, F&& each) {
  static constexpr auto desc = DescriptionOf<T>();
  size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& fd) {
          // The index moves on for opaque fields as well, which keeps the marks lined up with the
          // fields. The stream carries no field names, so writer and reader must skip the same
          // ones.
          const bool skipped = skip[i++];
          if constexpr (!IsOpaqueDesc<std::decay_t<decltype(fd)>>::value) {
            if (!skipped) each(fd.name, v.*(fd.member));
          }
        };
        (one(f), ...);
      },
      desc.fields);
}

template <class T>
void Encoder::record(const T& v) {
  eachField<T>(v, policy_.skipped(TypeOf<T>()), [&](const auto& name, const auto& member) {
    // eachField cannot be stopped early; after a failure the remaining fields are still visited,
    // and this test makes each visit do nothing.
    if (err_) return;
    path_.push_back(name);
    value(member);
    path_.pop_back();
  });
}

template <class T>
void Decoder::root(T* p) {
  if (err_) return;
  const u64 n = uvarint();
  if (err_) return;
  if (n == 1) {
    // Registered before its contents are read, as the writer does, so that references back to the
    // root resolve. The null shared pointer records that no shared_ptr owns it.
    objects_.push_back({p, &TypeOf<T>(), nullptr});
    value(*p);
    return;
  }
  // The root was already met, either given twice or reached through an earlier root. It must be
  // the same address and type, because its contents will not come again. A value of 0 or an
  // unknown number falls through to the failure below.
  if (n >= 2 && n - 2 < objects_.size()) {
    const Object& o = objects_[n - 2];
    if (o.addr != p || o.type != &TypeOf<T>())
      fail("the saved state has this root as another object than the machine's");
    return;
  }
  fail("the saved state does not begin with the roots given");
}

template <class T>
void Decoder::value(T& v) {
  if (err_) return;
  if constexpr (std::is_same_v<T, bool>) {
    u8 b = 0;
    if (!byte(b)) return fail(readerError());
    v = b != 0;
  } else if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> u{};
    value(u);
    // Assigned only when the read succeeded; on failure the old value stays.
    if (!err_) v = static_cast<T>(u);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      const i64 x = varint();
      if (!err_) v = T(x);
    } else {
      const u64 x = uvarint();
      if (!err_) v = T(x);
    }
  } else if constexpr (std::is_same_v<T, float>) {
    const u64 x = uvarint();
    if (!err_) v = std::bit_cast<float>(narrow(x));
  } else if constexpr (std::is_same_v<T, double>) {
    const u64 x = uvarint();
    if (!err_) v = std::bit_cast<double>(x);
  } else if constexpr (std::is_same_v<T, std::string>) {
    const u64 n = uvarint();
    if (err_) return;
    std::string fresh;
    // Grown chunk by chunk instead of sized from n at once, so a length far beyond the data runs
    // into the end of the data before it can claim that much memory.
    for (u64 done = 0; done < n && !err_;) {
      const size_t chunk = size_t(std::min<u64>(n - done, kBufferSize));
      fresh.resize(size_t(done) + chunk);
      fill(reinterpret_cast<u8*>(fresh.data()) + done, chunk);
      done += chunk;
    }
    if (!err_) v = std::move(fresh);
  } else if constexpr (IsStdArray<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, u8>) {
      fill(v.data(), v.size());
    } else {
      for (auto& e : v) value(e);
    }
  } else if constexpr (IsVector<T>::value || IsOptVector<T>::value) {
    const u64 n = uvarint();
    if (err_) return;
    if (n == 0) {
      if constexpr (IsOptVector<T>::value) {
        v.reset();
      } else {
        v.clear();  // this sequence is never absent: it comes back empty
      }
      return;
    }
    // Takes off the one the writer added: 4 in the stream means three elements.
    sequence(v, n - 1);
  } else if constexpr (IsMap<T>::value || IsOptMap<T>::value) {
    const u64 n = uvarint();
    if (err_) return;
    if (n == 0) {
      if constexpr (IsOptMap<T>::value) {
        v.reset();
      } else {
        v.clear();
      }
      return;
    }
    map(v, n - 1);
  } else if constexpr (IsUnique<T>::value || IsShared<T>::value || kObserver<T>) {
    reference(v);
  } else if constexpr (Described<T>) {
    record(v);
  } else {
    fail(fmt::format("cannot restore {} at {}", KindName(TypeOf<T>().kind), path()));
  }
}

template <class V>
void Decoder::sequence(V& v, u64 n) {
  using S = std::conditional_t<IsOptVector<V>::value, typename V::value_type, V>;
  using E = typename S::value_type;
  S* existing = nullptr;
  if constexpr (IsOptVector<V>::value) {
    if (v && v->size() == n) existing = &*v;
  } else {
    if (v.size() == n) existing = &v;
  }
  // Reusing the elements keeps their addresses, so pointers into the sequence stay valid, and
  // objects the elements own can be refilled. A failure partway leaves the earlier elements
  // already overwritten.
  if (existing) {  // the same length: filled in place
    if constexpr (std::is_same_v<E, u8> && kContiguous<S>) {
      fill(existing->data(), existing->size());
    } else if constexpr (std::is_same_v<E, u8>) {
      for (auto& e : *existing) fill(&e, 1);
    } else if constexpr (std::is_same_v<E, bool>) {
      // vector<bool> has no bool& to hand out, so each bit goes through a local. If the read
      // fails, the local still holds the old bit.
      for (size_t i = 0; i < existing->size() && !err_; i++) {
        bool b = (*existing)[i];
        value(b);
        (*existing)[i] = b;
      }
    } else {
      for (auto& e : *existing) value(e);
    }
    return;
  }
  // A new sequence, grown as its elements arrive.
  S fresh;
  if constexpr (std::is_same_v<E, u8> && kContiguous<S>) {
    for (u64 done = 0; done < n && !err_;) {
      const size_t chunk = size_t(std::min<u64>(n - done, kBufferSize));
      fresh.resize(size_t(done) + chunk);
      fill(fresh.data() + done, chunk);
      done += chunk;
    }
  } else if constexpr (std::is_same_v<E, u8>) {
    for (u64 i = 0; i < n && !err_; i++) {
      u8 b = 0;
      fill(&b, 1);
      if (!err_) fresh.push_back(b);
    }
  } else {
    // Elements can take no bytes at all, such as a record whose fields are all skipped. The data
    // then never runs out to stop a huge n, so the loop gives up after kBufferSize elements if
    // nothing was consumed.
    const u64 start = consumed_;
    for (u64 i = 0; i < n && !err_; i++) {
      if (i >= kBufferSize && consumed_ == start)
        return fail(fmt::format("a sequence of {} elements that take no room at {}", n, path()));
      E e{};
      value(e);
      // Moving e does not upset objects_: it records roots and the targets of owning pointers, and
      // those targets keep their address when the pointer moves.
      if (!err_) fresh.push_back(std::move(e));
    }
  }
  if (err_) return;
  v = std::move(fresh);
}

template <class M>
void Decoder::map(M& m, u64 n) {
  using Map = std::conditional_t<IsOptMap<M>::value, typename M::value_type, M>;
  // Built aside and moved in at the end, so a failure leaves m as it was. Keys that repeat in the
  // stream do not fail: the last one wins.
  Map fresh;
  for (u64 i = 0; i < n && !err_; i++) {
    typename Map::key_type k{};
    value(k);
    typename Map::mapped_type val{};
    value(val);
    if (!err_) fresh.insert_or_assign(std::move(k), std::move(val));
  }
  if (err_) return;
  m = std::move(fresh);
}

template <class P>
void Decoder::reference(P& p) {
  using E = std::remove_cvref_t<decltype(*p)>;
  static_assert(!std::is_const_v<std::remove_reference_t<decltype(*p)>>, "a restored reference must be writable");
  const u64 n = uvarint();
  if (err_) return;
  if (n == 0) {
    // For an owning pointer this also gives up the object it held.
    p = nullptr;
    return;
  }
  const TypeInfo* type = &TypeOf<E>();
  if (n == 1) {
    // An observer is only ever re-pointed at an object met before: the object
    // it holds may have been freed by this very restore.
    if constexpr (kObserver<P>) {
      return fail(fmt::format("the pointer at {} does not own its object and refers to one not met before", path()));
    } else {
      std::shared_ptr<void> shared;
      // An object already there is refilled rather than replaced, so its address stays the same
      // for others that point at it. Only an empty pointer gets a new, value-initialized object.
      if (!p) {
        if constexpr (IsUnique<P>::value) {
          p = std::make_unique<E>();
        } else {
          p = std::make_shared<E>();
        }
      }
      // This second owner lets later shared_ptr fields join the ownership, and keeps the object
      // alive as long as the entry in objects_.
      if constexpr (IsShared<P>::value) shared = p;
      E* obj = &*p;
      // Entered before the contents are read, to match the writer's numbering and to let the
      // object refer to itself.
      objects_.push_back({obj, type, std::move(shared)});
      if (++depth_ > kMaxDepth) return fail(fmt::format("objects nest deeper than {} at {}", kMaxDepth, path()));
      value(*obj);
      depth_--;
      return;
    }
  }
  const u64 at = n - 2;
  // Only objects already met can be named; with three known, the valid values of n are 2 to 4.
  if (at >= objects_.size())
    return fail(fmt::format("a pointer refers to object {} of {} at {}", at, objects_.size(), path()));
  const Object& o = objects_[at];
  // This check is what makes the static_cast from void* below correct.
  if (o.type != type)
    return fail(fmt::format("a pointer to {} refers to object {}, a {}, at {}", type->name, at, o.type->name, path()));
  E* target = static_cast<E*>(o.addr);
  if constexpr (kObserver<P>) {
    p = target;
  } else {
    // The pointer already owns the very object named, so ownership must not change.
    if (p.get() == target) return;
    if constexpr (IsShared<P>::value) {
      // A shared_ptr can join only an object that was itself met through a shared_ptr. A root or
      // an object held by a unique_ptr has no control block to share, and a second owner would
      // delete it twice.
      if (o.shared) {
        p = std::static_pointer_cast<E>(o.shared);
        return;
      }
    }
    fail(fmt::format("the owning pointer at {} cannot take object {}, which another pointer owns", path(), at));
  }
}

template <class T>
void Decoder::record(T& v) {
  eachField<T>(v, policy_.skipped(TypeOf<T>()), [&](const auto& name, auto& member) {
    if (err_) return;
    path_.push_back(name);
    value(member);
    path_.pop_back();
  });
}

// Every root must point at an object.
template <class... R>
tarvo::Result<void> checkRoots(R*... roots) {
  std::optional<tarvo::Error> bad;
  auto check = [&](const void* p, const TypeInfo& t) {
    // Keeps the first null root; the fold below still runs over the rest.
    if (!p && !bad) bad = tarvo::Errorf("machinestate: a root must be a non-nil pointer, not {}", t.name);
  };
  (check(roots, TypeOf<R*>()), ...);
  if (bad) return tarvo::Fail(*bad);
  return {};
}

// "ZXMSTATE1\n" and the digest, straight to out.
void writeHeader(std::vector<u8>& out, const Digest& d);

}  // namespace machinestate::detail
