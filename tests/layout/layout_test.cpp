// The include rule between folders: the checker on single edges, the scan of
// a source text, the walk over a small tree, and the walk over this tree.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/layout/include_rules.hpp"

namespace layout {
namespace {

// Tail shared by the core tier's reasons. It opens with a space because a row puts the folder's
// name in front: "app/cli" plus this text is the whole reason expected for gfx/window.hpp. Reasons
// are compared word for word, so a change to the checker's wording has to be made here too.
constexpr std::string_view kCoreNoWindow = " is in the core tier, which builds without SDL, gfx, kovui or canvas";

// Each row is one edge put to CheckInclude alone, with no file read, so the paths need not exist.
// A nested folder counts as a folder of its own: app/next may not include app/next/boot, while
// app/sound/output may include app/sound. A path starting with "../" is resolved from the
// including file's folder, so "../display/backdrop.hpp" in app/machine is judged as app/display. A
// bare name such as "paging.hpp" is allowed.
TEST(IncludeRule, Edges) {
  // The two views point at string literals, which outlive the loop. The reason is an owning string
  // because the core tier's rows build theirs by joining two pieces.
  const struct {
    std::string_view file, included;
    std::string want;  // the reason, empty when allowed
  } cases[] = {
      // the app's folders, downward and the wrong way
      {"app/machine/memory.cpp", "app/sound/ay.hpp", ""},
      {"app/machine/memory.cpp", "z80/cpu.hpp", ""},
      {"app/machine/memory.cpp", "app/display/display_manager.hpp", "app/machine may not include app/display"},
      {"app/machine/memory.cpp", "app/tape/player.hpp", "app/machine may not include app/tape"},
      {"app/machine/memory.cpp", "../display/backdrop.hpp", "app/machine may not include app/display"},
      {"app/typing/typist.cpp", "app/sound/ay.hpp", ""},  // through machine
      {"app/typing/typist.cpp", "z80/cpu.hpp", ""},
      {"app/typing/typist.cpp", "app/snapshot/load.hpp", "app/typing may not include app/snapshot"},
      {"app/next/devices.cpp", "app/next/boot/chain.hpp", "app/next may not include app/next/boot"},
      {"app/next/boot/chain.cpp", "app/fetch/job.hpp", ""},
      {"app/sound/ay.cpp", "app/sound/output/audio_output.hpp", "app/sound may not include app/sound/output"},
      {"app/sound/output/audio_output.cpp", "app/sound/engine.hpp", ""},
      {"app/display/backdrop.cpp", "app/input/host_keys.hpp", "app/display may not include app/input"},
      {"app/ui/toasts.cpp", "app/next/picture.hpp", ""},  // through display
      {"app/input/hot_keys.cpp", "app/ui/toasts.hpp", "app/input may not include app/ui"},
      {"app/deck/factory.cpp", "app/bar/menus.hpp", "app/deck may not include app/bar"},
      {"app/deck/factory.cpp", "app/remote/server.hpp", ""},
      {"app/bar/menus.cpp", "app/disk/gui/disk_window.hpp", ""},
      {"app/tape/gui/tape_window.cpp", "app/tape/player.hpp", ""},
      {"app/tape/gui/tape_window.cpp", "app/disk/drive.hpp", ""},
      {"app/tape/gui/tape_window.cpp", "app/disk/gui/disk_window.hpp", "app/tape/gui may not include app/disk/gui"},
      {"app/tape/gui/tape_window.cpp", "app/deck/deck.hpp", "app/tape/gui may not include app/deck"},
      {"app/program/startup.cpp", "app/bar/menus.hpp", ""},
      {"app/program/startup.cpp", "kovui/theme.hpp", ""},
      // SDL and the window libraries
      {"app/machine/memory.cpp", "SDL.h", std::string("app/machine") + std::string(kCoreNoWindow)},
      {"app/sound/ay.cpp", "SDL2/SDL_audio.h", std::string("app/sound") + std::string(kCoreNoWindow)},
      {"app/cli/options.cpp", "gfx/window.hpp", std::string("app/cli") + std::string(kCoreNoWindow)},
      {"app/snapshot/load.cpp", "kovui/kovuisdl/ui_text.hpp", std::string("app/snapshot") + std::string(kCoreNoWindow)},
      {"app/capture/gif.cpp", "canvas/canvas.hpp", std::string("app/capture") + std::string(kCoreNoWindow)},
      {"app/display/window_size.cpp", "SDL.h", "app/display may not include SDL; SDL is reached through gfx"},
      {"app/program/startup.cpp", "SDL.h", "app/program may not include SDL; SDL is reached through gfx"},
      {"app/display/backdrop.hpp", "gfx/texture.hpp", ""},
      {"app/ui/toasts.cpp", "kovui/kovuisdl/ui_text.hpp", ""},
      {"app/display/backdrop.hpp", "gfx/gfx.hpp",
       "app code includes the gfx header it uses (gfx/window.hpp, gfx/draw.hpp, ...), not gfx/gfx.hpp"},
      {"gfx/window.hpp", "SDL.h", ""},
      {"gfx/gfx_test.cpp", "gfx/gfx.hpp", ""},
      {"kovui/kovuisdl/sdl_renderer.cpp", "SDL.h", ""},
      {"canvas/canvassdl/raster.cpp", "gfx/texture.hpp", ""},
      {"kovui/widgets.cpp", "SDL.h", "kovui may not include SDL; SDL is reached through gfx"},
      {"gfx/window.cpp", "kovui/widgets.hpp", "gfx may not include kovui"},
      // the libraries below the app and the entry point
      {"z80/cpu.cpp", "app/machine/memory.hpp", "z80 may not include app/machine"},
      {"pkg/tap/tap.cpp", "app/tape/player.hpp", "pkg/tap may not include app/tape"},
      {"pkg/disasm/disasm.cpp", "z80/opcodes.hpp", ""},
      {"pkg/fonts/fonts.cpp", "pkg/bdf/bdf.hpp", ""},
      {"pkg/machineconfig/config.cpp", "validation/builders/builders.hpp", ""},
      {"kovui/kovuisdl/fonts.cpp", "pkg/fonts/fonts.hpp", ""},
      {"validation/validation.cpp", "app/cli/options.hpp", "validation may not include app/cli"},
      {"base/log.cpp", "pkg/bdf/bdf.hpp", "base may not include pkg/bdf"},
      {"cmd/tarvo/main.cpp", "app/program/run_gui.hpp", ""},
      {"cmd/tarvo/main.cpp", "base/log.hpp", ""},
      {"cmd/tarvo/main.cpp", "app/machine/machine.hpp", "cmd/tarvo may not include app/machine"},
      {"cmd/tarvo/main.cpp", "pkg/fonts/fonts.hpp", "cmd/tarvo may not include pkg/fonts"},
      {"tests/window_test.cpp", "app/program/run_gui.hpp", ""},
      {"tests/window_test.cpp", "SDL.h", ""},
      // folders the table does not know, and includes outside the tree
      {"app/widgets/button.cpp", "app/machine/memory.hpp", "app/widgets is not a folder of the include table"},
      {"app/machine/memory.cpp", "app/nowhere/thing.hpp", "app/nowhere is not a folder of the include table"},
      {"app/machine/memory.cpp", "vector", ""},
      {"app/machine/memory.cpp", "fmt/format.h", ""},
      {"app/machine/memory.cpp", "paging.hpp", ""},
  };
  // The 7 is an arbitrary line number: only the reason is compared here, and the line is checked
  // by the next test. EXPECT rather than ASSERT lets one run report every row that differs.
  for (const auto& c : cases) {
    const auto v = CheckInclude(c.file, 7, c.included);
    // An allowed edge has no violation and is turned into the empty string, which is what such
    // rows hold in their last column.
    EXPECT_EQ(v ? v->reason : "", c.want) << c.file << " -> " << c.included;
  }
}

TEST(IncludeRule, ViolationNamesFileLineAndEdge) {
  const auto v = CheckInclude("app/machine/memory.cpp", 12, "app/display/display_manager.hpp");
  // Stops the test when there is no violation, since the next statement dereferences the optional.
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->Text(),
            "app/machine/memory.cpp:12: includes \"app/display/display_manager.hpp\": app/machine may not include "
            "app/display");
}

TEST(IncludeRule, ScanFindsIncludeLines) {
  // Ten lines, of which four count. The traps are a commented-out include, a macro in place of a
  // path, #include_next, and a quote that is never closed. The accepted forms include spaces on
  // both sides of the '#', a tab before it with no space before the '<', and a last line without a
  // newline.
  const std::string text =
      "// #include \"commented/out.hpp\"\n"
      "#include <vector>\n"
      "\n"
      "  #  include \"app/machine/memory.hpp\"\n"
      "#define INCLUDED 1\n"
      "#include HEADER_MACRO\n"
      "#include_next <limits.h>\n"
      "\t#include<SDL.h>\n"
      "#include \"unterminated.hpp\n"
      "#include \"last.hpp\"";
  const auto got = ScanIncludes(text);
  const std::vector<std::pair<int, std::string>> want = {
      {2, "vector"}, {4, "app/machine/memory.hpp"}, {8, "SDL.h"}, {10, "last.hpp"}};
  // A fatal check, because the loop indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].line, want[i].first) << i;
    EXPECT_EQ(got[i].path, want[i].second) << i;
  }
}

// A small tree in a folder of its own: one wrong-way include, and the same
// include in folders the walk skips.
TEST(IncludeRule, WalkReportsOnlySourceFilesOutsideBuildFolders) {
  // A writable array, not a pointer to a literal: mkdtemp replaces the six X characters in place,
  // and root is built from the result afterwards.
  char templ[] = "/tmp/tarvo-layout-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path root = templ;
  const auto write = [&](const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((root / rel).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // walk finds the whole text on disk.
    std::ofstream(root / rel) << text;
  };
  const std::string wrong = "#include \"app/display/backdrop.hpp\"\n";
  write("app/machine/memory.cpp", "#include <vector>\n\n" + wrong);
  write("app/machine/memory.hpp", "#include \"app/sound/ay.hpp\"\n");
  write("app/machine/notes.txt", wrong);
  write("app/display/backdrop.hpp", "#include \"gfx/texture.hpp\"\n");
  write("build/test/app/machine/gen.cpp", wrong);
  // A build folder deeper in the tree, with a suffix to its name: the skip has to work by prefix
  // and at any depth, not only for "build" at the root.
  write("app/machine/build-old/gen.cpp", wrong);
  write(".git/app/machine/x.cpp", wrong);

  const auto got = CheckTree(root);
  // Removed before the first assertion on the result, so a failing check does not leave the folder
  // behind in /tmp.
  std::filesystem::remove_all(root);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // memory.cpp, memory.hpp and backdrop.hpp. The other four files all hold the wrong include, so
  // reading one of them by mistake would raise this count as well as the violations.
  EXPECT_EQ(got->files, 3);
  ASSERT_EQ(got->violations.size(), 1u);
  EXPECT_EQ(got->violations[0].Text(),
            "app/machine/memory.cpp:3: includes \"app/display/backdrop.hpp\": app/machine may not include app/display");

  // The root itself is already deleted, so this path cannot exist. The walk must return an error,
  // not a report of zero files that would look like a clean tree.
  const auto missing = CheckTree(root / "gone");
  EXPECT_FALSE(missing.has_value());
}

TEST(IncludeRule, TheTreeKeepsTheRule) {
  const auto got = CheckTree(TARVO_SOURCE_DIR);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // A walk that found nothing would also report no violations, so this lower bound keeps the test
  // from passing on a wrong or empty folder.
  EXPECT_GT(got->files, 200) << "the walk missed the sources under " << TARVO_SOURCE_DIR;
  // One non-fatal failure per violation, so a single run lists every forbidden edge with its file
  // and line.
  for (const auto& v : got->violations) ADD_FAILURE() << v.Text();
}

}  // namespace
}  // namespace layout
