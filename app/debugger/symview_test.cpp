// The sym, view and stop commands on real machines: each case a run of
// command lines on one fresh machine, every answer compared whole.
#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/debugger/debugger_test_util.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/debugcmd/exec.hpp"

namespace tarvo {
namespace {

using debugtest::runLine;

// One command line and the whole answer expected for it. Both texts may hold "@DIR", which is
// replaced in the two alike, so an answer that quotes a path can still be compared whole.
struct Step {
  std::string line;
  std::string want;
};

// A machine of the model with "HI THERE" at C100, 0x0102 at C000 and the
// symbol file (when not empty) in a temporary folder, whose path replaces
// "@DIR" in the steps.
void runSteps(std::string_view model, std::string_view symbols, const std::vector<Step>& steps) {
  RomFolder roms;
  auto m = ModelMachine(roms, model);
  // The low byte comes first, so a u8 view of C000 reads 2 and a u16 view reads $0102. The steps
  // rely on both readings.
  m->memory.Load(0xC000, std::vector<u8>{0x02, 0x01});
  // The closing 0 ends the text for an asciiz view, which therefore shows exactly "HI THERE".
  m->memory.Load(0xC100, std::vector<u8>{'H', 'I', ' ', 'T', 'H', 'E', 'R', 'E', 0});
  test::TempDir dir("sym");
  // With empty symbols no file is written, so steps that name @DIR/game.sym need a non-empty text.
  if (!symbols.empty()) (void)dir.Write("game.sym", symbols);
  // Takes its string by value, so the step itself stays as written. Each search starts again from
  // the front and goes on until no "@DIR" is left, which means the folder's path must not contain
  // that text itself.
  auto put = [&](std::string s) {
    for (size_t at; (at = s.find("@DIR")) != std::string::npos;) s.replace(at, 4, dir.Path());
    return s;
  };
  debug::Engine& e = Engine(*m);
  // The steps share one engine, so each answer depends on the lines before it, and moving a step
  // can change later answers. EXPECT lets the run go on after a mismatch, so look at the first
  // failing step first. The failure shows the line before "@DIR" is replaced.
  for (const Step& s : steps) EXPECT_EQ(runLine(e, put(s.line)), put(s.want)) << s.line;
}

// Follows a symbol table from empty to filled and back to empty. The breakpoint at 8000 proves
// that a name read from the file works as an address in another command.
TEST(SymCommand, ReadCountForget) {
  runSteps("48k", "start EQU 08000H\nlives EQU 05B00H\n",
           {
               {"sym", " no symbols (sym FILE reads a symbol file)"},
               {"sym @DIR/nosuch.sym", "error: sym: open @DIR/nosuch.sym: no such file or directory"},
               {"sym @DIR/game.sym", " 2 symbol(s) read from @DIR/game.sym; 2 name(s) in all"},
               {"sym", " 2 symbol(s)"},
               {"b start", " breakpoint @8000"},
               {"sym -", " symbols forgotten"},
               {"sym", " no symbols (sym FILE reads a symbol file)"},
           });
  // A file that is not a symbol file adds nothing.
  runSteps("48k", "start EQU 08000H\nthis is not a symbol line\n",
           {
               {"sym @DIR/game.sym",
                "error: sym: @DIR/game.sym: symbol file:2: not a pasmo symbol line: \"this is not a symbol line\""},
               {"sym", " no symbols (sym FILE reads a symbol file)"},
           });
}

// Checks how view decides between making a view and changing one. An address whose view has just
// its default name $C000 gives that view the new name and type, while C000 under the names a and b
// makes two views, as the count of 2 on removal shows.
TEST(ViewCommand, DefineRenameMoveRemove) {
  // Names are compared without regard to case, even with the view's own name, so renaming frames
  // to FRAMES is refused. A bare "view frames" shows the view and leaves its type and group alone.
  // The refused lines add nothing to the lists that follow.
  runSteps("48k", "",
           {
               {"view", " no views (view ADDR [TYPE] [as NAME] [in GROUP] shows a variable)"},
               {"view C000", "  $C000        C000   u8 dec     = 2"},
               {"view C000 u16 hex as frames", "  frames       C000   u16 hex    = $0102"},
               {"view", " Variables:\n  frames       C000   u16 hex    = $0102"},
               {"view C001 as frames", "error: view: there is already a view called frames"},
               {"view frames as FRAMES", "error: view: there is already a view called FRAMES"},
               {"view frames in Timers", "  frames       C000   u16 hex    = $0102"},
               {"view frames", "  frames       C000   u16 hex    = $0102"},
               {"view C100 asciiz as name", "  name         C100   asciiz     = \"HI THERE\""},
               {"view",
                " Timers:\n  frames       C000   u16 hex    = $0102\n"
                " Variables:\n  name         C100   asciiz     = \"HI THERE\""},
               {"view zz", "error: view: \"zz\" is not a view, a symbol or an address"},
               {"view C000 u17", "error: view: \"u17\" is not a type, nor as NAME, nor in GROUP"},
               {"view C000 as", "error: view: \"as\" is not a type, nor as NAME, nor in GROUP"},
               {"view 3:0000", "error: view: this machine has no paged memory"},
               {"view -nothing", "error: view: no view \"nothing\""},
               {"view -frames", " view frames removed"},
               {"view C000 as a", "  a            C000   u8 dec     = 2"},
               {"view C000 as b in Other", "  b            C000   u8 dec     = 2"},
               {"view -C000", " 2 view(s) at C000 removed"},
               {"view", " Variables:\n  name         C100   asciiz     = \"HI THERE\""},
               {"view -", " 1 view(s) removed"},
               {"view", " no views (view ADDR [TYPE] [as NAME] [in GROUP] shows a variable)"},
           });
}

// A paged view must fit inside its bank. Two bytes at 7:3FFF would need offset 4000, one past the
// end, while 7:3FFE uses the last two bytes exactly.
TEST(ViewCommand, PagesAndSymbols) {
  // The symbols are read midway: views made before that are named by their address, and a view of
  // 8000 made after it takes the label "start" as its name without being told.
  runSteps(
      "128k", "start EQU 08000H\nlives EQU 05B00H\n",
      {
          {"view 8:0000", "error: view: no bank 8: the banks are 0 to 7"},
          {"view 7:3FFF u16", "error: view: 2 bytes at 7:3FFF would pass the end of bank 7 (3FFF is its last byte)"},
          {"view 7:3FFE u16", "  $7:3FFE      7:3FFE u16 dec    = 0"},
          {"sym @DIR/game.sym", " 2 symbol(s) read from @DIR/game.sym; 2 name(s) in all"},
          {"view 8000", "  start        8000   u8 dec     = 0"},
          {"view lives u8 hex", "  lives        5B00   u8 hex     = $00"},
      });
  // The views named by labels follow them when the symbols are read again.
  RomFolder roms;
  // A fresh machine, set up by hand instead of through runSteps, because this part also looks
  // inside the engine and needs two symbol files.
  auto m = ModelMachine(roms, "48k");
  test::TempDir dir("sym");
  debug::Engine& e = Engine(*m);
  const std::string first = dir.Write("a.sym", std::string_view("start EQU 08000H\n"));
  // ASSERT is used for the steps that set the scene, since the later answers mean nothing if one
  // of them fails.
  ASSERT_EQ(runLine(e, "sym " + first), " 1 symbol(s) read from " + first + "; 1 name(s) in all");
  ASSERT_EQ(runLine(e, "view 8000"), "  start        8000   u8 dec     = 0");
  const auto found = e.FindView("start");
  ASSERT_TRUE(found);
  // The view keeps the label it was named by, not just the address 8000. This is what lets a later
  // symbol file move it.
  EXPECT_EQ(found->View->Symbol, "start");
  ASSERT_EQ(runLine(e, "sym -"), " symbols forgotten");
  // The same label now stands at 9000. The view outlived "sym -", and reading this file moves it
  // from 8000 to 9000 with its name and type unchanged.
  const std::string moved = dir.Write("b.sym", std::string_view("start EQU 09000H\n"));
  ASSERT_EQ(runLine(e, "sym " + moved), " 1 symbol(s) read from " + moved + "; 1 name(s) in all");
  EXPECT_EQ(runLine(e, "view"), " Variables:\n  start        9000   u8 dec     = 0");
}

// A stop belongs to a view, and a view holds one at a time: "!=" on name replaces the "==" set
// just before, so the list counts 3 stops and not 4.
TEST(StopCommand, SetListRemove) {
  // The refused lines leave the first stop as it was, which the view listing shows by "stops when
  // it changes". Numbers for the hex view are read as hex, so 10000 is 65536 and needs 17 bits.
  // Text may be given with or without quotes. A condition that already holds, such as lives == 0,
  // is accepted, and that line makes the view and its stop together.
  runSteps("48k", "",
           {
               {"stop", " no stops (stop NAME OP VALUE; OP is == != < > <= >= or changes)"},
               {"view C000 u16 hex as frames", "  frames       C000   u16 hex    = $0102"},
               {"stop -frames", "error: stop: \"frames\" has no stop"},
               {"stop -", " 0 stop(s) removed"},
               {"stop frames changes", " stop: frames changes (it is $0102)"},
               {"stop frames changes 1", "error: stop: changes takes no value"},
               {"stop frames ==", "error: stop: == what?"},
               {"stop frames eq 1 2", "error: stop: \"1 2\" is not one number"},
               {"stop frames == 10000", "error: stop: 10000 does not fit in 16 bits"},
               {"stop == 5", "error: stop: want NAME OP VALUE, where OP is == != < > <= >= or changes"},
               {"stop zz == 5", "error: stop: \"zz\" is not a view, a symbol or an address"},
               {"view", " Variables:\n  frames       C000   u16 hex    = $0102   (stops when it changes)"},
               {"view C100 asciiz as name", "  name         C100   asciiz     = \"HI THERE\""},
               {"stop name < abc", "error: stop: text is compared with == or !=, or stops when it changes"},
               {"stop name == HI THERE", " stop: name == \"HI THERE\" (it is \"HI THERE\")"},
               {"stop name != \"HI THERE\"", " stop: name != \"HI THERE\" (it is \"HI THERE\")"},
               {"stop C010 u16 as lives == 0", " stop: lives == 0 (it is 0)"},
               {"stop",
                " 3 stop(s):\n"
                "  frames       changes                it is $0102\n"
                "  name         != \"HI THERE\"          it is \"HI THERE\"\n"
                "  lives        == 0                   it is 0"},
               {"stop -FRAMES", " frames no longer stops"},
               {"stop -", " 2 stop(s) removed"},
               {"stop", " no stops (stop NAME OP VALUE; OP is == != < > <= >= or changes)"},
           });
}

}  // namespace
}  // namespace tarvo
