/*
 * Runs the fetch command: it lists the recipes, downloads an address and may unpack it, or gets a
 * named recipe in one of the ways the computer offers. runFetch holds one interruptContext for the
 * whole command and hands its token to fetchAddress or fetchNamed, which pass it on to the calls
 * that download, unpack or install. Only one such context may live at a time, because the signal
 * handler finds its pipe through a single global. Progress and errors go to err. A named recipe
 * reports its outcome on out, an address on err.
 */
#include "app/program/fetch_command.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/fetch/unpack.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The write end of the pipe that the interrupt handler signals through; a
// signal handler can reach nothing else.
std::atomic<int> interruptPipe{-1};

// Runs in signal context, so it only loads an atomic and writes one byte. The watcher thread does
// the rest.
extern "C" void onInterrupt(int) {
  const int fd = interruptPipe.load();
  if (fd >= 0) {
    const char c = 'i';
    (void)!::write(fd, &c, 1);
  }
}

// While it lives, Ctrl-C cancels its context instead of ending the process.
class interruptContext {
 public:
  interruptContext() {
    // On failure no handler is installed and no thread starts, so Ctrl-C keeps its earlier effect.
    // O_CLOEXEC keeps the pipe out of programs started during the command.
    if (::pipe2(fds_, O_CLOEXEC) != 0) return;
    // Published before sigaction, so the handler finds a pipe from its first call.
    interruptPipe.store(fds_[1]);
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old_);
    watcher_ = std::thread([this] {
      char c = 0;
      while (::read(fds_[0], &c, 1) == 1) {
        // 'q' comes from the destructor and ends the thread. The handler's 'i' cancels and the
        // loop reads on.
        if (c == 'q') return;
        stop_.Cancel();
      }
    });
  }
  ~interruptContext() {
    // Not joinable means pipe2 failed, so there is nothing to undo.
    if (!watcher_.joinable()) return;
    ::sigaction(SIGINT, &old_, nullptr);
    // The old action is back by now, so no new interrupt needs the pipe. The descriptors are
    // closed only after the join, because the watcher reads from them until it sees 'q'.
    interruptPipe.store(-1);
    const char q = 'q';
    (void)!::write(fds_[1], &q, 1);
    watcher_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // The watcher holds this and the destructor closes the descriptors, so the object must stay
  // single and in place.
  interruptContext(const interruptContext&) = delete;
  interruptContext& operator=(const interruptContext&) = delete;
  [[nodiscard]] fetch::CancelToken Token() const { return stop_.Token(); }

 private:
  fetch::CancelSource stop_;
  int fds_[2] = {-1, -1};
  struct sigaction old_ {};
  std::thread watcher_;
};

struct address {
  std::string host, path;
};

// Scheme, host and path of an http(s) address; nothing without a host.
std::optional<address> parseAddress(const std::string& a) {
  const size_t colon = a.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string rest = a.substr(colon + 3);
  // Without a match find_first_of returns npos, the largest size_t, and min turns that into the
  // whole length.
  const size_t end = std::min(rest.find_first_of("/?#"), rest.size());
  address out;
  out.host = rest.substr(0, end);
  const size_t at = out.host.rfind('@');
  if (at != std::string::npos) out.host = out.host.substr(at + 1);
  if (out.host.empty() || out.host[0] == ':') return std::nullopt;
  if (out.host.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  if (end < rest.size() && rest[end] == '/') {
    const std::string p = rest.substr(end);
    out.path = p.substr(0, std::min(p.find_first_of("?#"), p.size()));
  }
  return out;
}

// The last element of a path, as a label: "." for none, "/" for the root.
std::string pathBase(std::string p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return "/";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
  return p.substr(p.rfind('/') + 1);
}

// The result refers to p, so the printer must outlive every call made through it.
fetch::LabelProgress printerOf(progressPrinter& p) {
  return [&p](const std::string& label, i64 d, i64 t) { p(label, d, t); };
}

}  // namespace

// A new label resets tenth_ to -1, so that even 0% prints. After that a line appears only when the
// whole tenth changes: 350 of 1000 is tenth 3, and 399 prints nothing more. With a total below 1
// only the label is printed, which also avoids dividing by zero.
void progressPrinter::operator()(const std::string& label, i64 done, i64 total) {
  if (!printed_ || label != label_) {
    fmt::print(out_, "{}...\n", label);
    label_ = label;
    printed_ = true;
    tenth_ = -1;
  }
  if (total >= 1 && done * 10 / total != tenth_) {
    tenth_ = done * 10 / total;
    fmt::print(out_, "  {:3d}%  {:.1f} of {:.1f} MB\n", done * 100 / total, static_cast<double>(done) / 1048576.0,
               static_cast<double>(total) / 1048576.0);
  }
  std::fflush(out_);
}

bool stdinIsTerminal() { return fetch::IsTerminal(stdin); }

int fetchAddress(const fetch::CancelToken& ctx, const fetchFlags& f, const std::string& url, std::FILE* err) {
  const auto a = parseAddress(url);
  if (!a) {
    fmt::print(err, "Error: {} is not an address to fetch\n", Quote(url));
    return 2;
  }
  // The file name is the last path element: "/a/b.zip/" gives "b.zip". An empty name, "." or ".."
  // cannot name a file, so "download" stands in.
  std::string name = a->path;
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  std::string dest = f.to.empty() ? name : f.to;
  // Without -fetch-to, an archive to unpack is downloaded into a private
  // folder of its own, deleted with it afterwards.
  std::string scratch;
  if (f.to.empty() && !f.unpack.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "tarvo-fetch-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl needs a writable buffer and afterwards holds the
    // real folder name.
    if (::mkdtemp(tmpl.data()) == nullptr) {
      fmt::print(err, "Error: mkdtemp {}: {}\n", tmpl, std::strerror(errno));
      return 1;
    }
    scratch = tmpl;
    dest = scratch + "/" + name;
  }
  // Removes the scratch folder on each return below, failures included. The error_code form keeps
  // remove_all from throwing a filesystem error out of a destructor, and an empty dir means there
  // is no folder to delete.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  } cleanup{scratch};

  progressPrinter printer(err);
  const std::string label = "Downloading " + pathBase(a->path);
  fetch::Request req{
      .URLs = {url}, .Dest = dest, .SHA256 = f.sha256, .Progress = [&](i64 d, i64 t) { printer(label, d, t); }};
  auto got = fetch::File(ctx, req);
  if (!got) {
    fmt::print(err, "Error: {}\n", got.error().Text());
    return 1;
  }
  if (f.unpack.empty()) {
    fmt::print(err, "Saved as {}\n", dest);
    return 0;
  }
  // Clamping comes before the cast, so the value fits an int: -3 becomes 0 and 5000000 becomes
  // 1048576.
  auto r = fetch::Unpack(ctx, dest, f.unpack,
                         {.Strip = static_cast<int>(std::clamp<i64>(f.strip, 0, 1 << 20)),
                          .Progress = [&](i64 d, i64 t) { printer("Unpacking", d, t); }});
  if (!r) {
    fmt::print(err, "Error: {}\n", r.error());
    return 1;
  }
  fmt::print(err, "Unpacked into {}\n", f.unpack);
  return 0;
}

// Settles on one way, then carries it out. An explicit f.how wins over f.yes, and the user is
// asked only when neither is given and a terminal is there.
int fetchNamed(const fetch::CancelToken& ctx, const fetchFlags& f, const std::string& name, std::FILE* in,
               bool inTerminal, std::FILE* out, std::FILE* err, const fetch::Host& host, const fetch::LookFunc& look) {
  const std::string low = ToLower(name);
  const auto& recipes = fetch::Recipes();
  if (std::none_of(recipes.begin(), recipes.end(), [&](const fetch::Recipe& r) { return r.name == low; })) {
    fmt::print(err, "Error: there is nothing called {} to fetch (there is: {}; or give an address)\n", Quote(name),
               fetch::RecipeNames());
    return 2;
  }
  // A failure here does not end the command yet, since other ways, such as "manual", may still
  // work. The error is reported only where the item is needed.
  auto item = fetch::Resolve(low, host);
  const std::string folder = f.to.empty() ? low : f.to;
  if (!f.force) {
    // An empty result means no interpreter was found in the folder. A found one ends the command
    // before any question is asked.
    if (const std::string py = fetch::Interpreter(folder, host); !py.empty()) {
      fmt::print(out, "Already there: {}\n", py);
      return 0;
    }
  }
  const std::vector<fetch::Way> ways = fetch::WaysFor(low, host, look);
  std::string idList;
  for (const auto& w : ways) idList += (idList.empty() ? "" : ", ") + w.ID;
  std::optional<fetch::Way> way;
  if (!f.how.empty()) {
    const std::string how = ToLower(TrimSpace(f.how));
    for (const auto& w : ways)
      if (w.ID == how) way = w;
    if (!way) {
      fmt::print(err, "Error: {} is not a way to get it on this computer (there is: {})\n", Quote(f.how), idList);
      return 2;
    }
  } else if (f.yes) {
    for (const auto& w : ways)
      if (w.Default) way = w;
    if (!way) {
      // Resolve's error, if there is one, says more about the cause than the general text.
      fmt::print(err, "Error: {}\n", item ? Error("there is no way to take without asking") : item.error());
      return 1;
    }
  } else if (!inTerminal) {
    fmt::print(err, "Error: nobody is here to ask how: give -fetch-how ({}), or -fetch-yes for the first\n", idList);
    return 2;
  } else {
    way = fetch::Choose(ways, in, out);
    if (!way) {
      // No choice was made; the newline ends the prompt's line.
      fmt::print(out, "\n");
      return 1;
    }
  }
  // Only instructions are printed and nothing is fetched, hence 1 and not 0.
  if (way->ID == "manual") {
    fmt::print(out, "{}\n", way->Detail);
    return 1;
  }
  progressPrinter printer(err);
  if (way->ID == "private") {
    // *item below is valid only if Resolve succeeded.
    if (!item) {
      fmt::print(err, "Error: {}\n", item.error());
      return 1;
    }
    auto done = fetch::Install(ctx, folder, *item,
                               {.Force = f.force,
                                .URL = f.url,
                                .SHA256 = f.sha256,
                                .Client = fetch::NewClient(),
                                .Progress = printerOf(printer)});
    if (!done) {
      fmt::print(err, "Error: {}\n", done.error());
      return 1;
    }
    fmt::print(out, "Ready: {}\n", fetch::Interpreter(folder, host));
    return 0;
  }
  auto py = fetch::RunWay(ctx, host, look, *way, folder, err);
  if (!py) {
    fmt::print(err, "Error: {}\n", py.error());
    return 1;
  }
  fmt::print(out, "Ready: {}\n", *py);
  return 0;
}

int runFetch(const fetchFlags& f, std::FILE* in, bool inTerminal, std::FILE* out, std::FILE* err) {
  interruptContext interrupt;
  const std::string value(TrimSpace(f.fetch));
  // The lowercase copy serves only for comparing. fetchAddress gets value as typed, because the
  // path of an address can be case-sensitive.
  const std::string low = ToLower(value);
  int code = 0;
  if (low == "list") {
    for (const auto& r : fetch::Recipes()) fmt::print(out, "{:<8} {}\n", r.name, r.about);
  } else if (low.starts_with("https://") || low.starts_with("http://")) {
    code = fetchAddress(interrupt.Token(), f, value, err);
  } else {
    code = fetchNamed(interrupt.Token(), f, value, in, inTerminal, out, err);
  }
  std::fflush(out);
  std::fflush(err);
  return code;
}

}  // namespace tarvo
