/*
 * Checks the launch configuration from its text to the started editor: the exact entries and
 * placeholders, the hints read from an SLD file, the merge and its refusals, the scanner's edge
 * cases, and what ends up on disk. Small helpers read and write whole files, list the entry names
 * of a parsed result and make SLD label lines. Tests that write files do so in a temporary folder
 * of their own, so the tests share nothing but the constant kEntries.
 */
#include "app/remote/launch.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/remote/dzrp_client_testing.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// The entries' names, in order, of a launch.json read with comments allowed.
std::vector<std::string> names(const std::string& text) {
  // The last two arguments make a malformed text throw and let comments pass, so a test that calls
  // this also proves that the text parses.
  const auto j = nlohmann::json::parse(text, nullptr, true, true);
  std::vector<std::string> out;
  for (const auto& e : j.at("configurations")) out.push_back(e.value("name", "?"));
  return out;
}

// An SLD label line: address and name.
std::string sldLine(int addr, std::string_view name) {
  // The address is field 5, counted from 0, the kind is field 6, and the name is the second comma
  // item of field 7, where sldLabelsFrom looks for them.
  return fmt::format("game.asm|10||0|-1|{}|L|,{},+used\n", addr, name);
}

TEST(LaunchText, PlaceholdersAndTheirComments) {
  const std::string want = R"json({
  "version": "0.2.0",
  "configurations": [
    {
      "type": "dezog",
      "request": "launch",
      "name": "Tarvo machine 1 (48k)",
      "rootFolder": "${workspaceFolder}",
      "remoteType": "cspect",
      "cspect": { "hostname": "127.0.0.1", "port": 14000 },
      // Labels and source lines: the SLD kovas writes with --sld (kovdis --sld for a binary).
      "sjasmplus": [{ "path": "prog.sld" }],
      // DeZog loads the binary into the machine at start; the machine itself needs no -bin.
      // For a .sna or .z80 use "load": "prog.sna" instead of loadObjs and execAddress.
      "loadObjs": [{ "path": "prog.bin", "start": "main" }],
      "execAddress": "main",
      // The label of the stack's top, so the Call Stack ends where the program's stack starts.
      "topOfStack": "stack_top",
      // Stay stopped at the entry until Continue or Step (the machine is held by -dzrp-break).
      "startAutomatically": false
    }
  ]
}
)json";
  test::TempDir dir;
  // Either file alone would give hints; having two must leave them all empty, so the text comes
  // out the same as with no project at all.
  put(fs::path(dir.Path()) / "a.sld", sldLine(32768, "main"));
  put(fs::path(dir.Path()) / "b.sld", sldLine(32768, "other"));
  const launchHints h = projectHints(dir.Path());
  EXPECT_TRUE(h.sldFile.empty() && h.binFile.empty() && h.startLabel.empty() && h.stackLabel.empty())
      << "two SLD files tell nothing";
  EXPECT_EQ(launchJSONWith("127.0.0.1", {14000}, {"48k"}, h), want);
  EXPECT_EQ(launchJSON("127.0.0.1", {14000}, {"48k"}), want);
}

TEST(LaunchText, MorePortsThanModelsAndNoPorts) {
  // The second and third ports have no model and fall back to "48K". Port 0 is not special and
  // still gets its entry.
  const std::string text = launchJSON("::1", {14000, 14001, 0}, {"next"});
  EXPECT_EQ(names(text),
            (std::vector<std::string>{"Tarvo machine 1 (next)", "Tarvo machine 2 (48K)", "Tarvo machine 3 (48K)"}));
  const auto j = nlohmann::json::parse(text, nullptr, true, true);
  EXPECT_EQ(j["configurations"][1]["cspect"]["port"], 14001);
  EXPECT_EQ(j["configurations"][0]["cspect"]["hostname"], "::1");
  EXPECT_EQ(launchJSON("h", {}, {}), "{\n  \"version\": \"0.2.0\",\n  \"configurations\": [\n\n  ]\n}\n");
}

TEST(ProjectHints, OneSLDWithItsBinaryAndLabels) {
  test::TempDir dir;
  const fs::path d = dir.Path();
  // stack_top comes before stack_bottom in the file but has the higher address, so taking the last
  // match in file order would fail here. The lowest address, 0x8000, makes "entry" the start. The
  // version line has too few fields, "notanumber" is no address and kind T is no label, so those
  // lines add nothing.
  put(d / "game.sld", "|SLD.data.version|1\n" + sldLine(0x9000, "stack_top") + sldLine(0x8000, "entry") +
                          "game.asm|3||0|-1|notanumber|L|,bad\n" + sldLine(0x8FF0, "stack_bottom") +
                          "game.asm|4||0|-1|32770|T|,code\r\n");
  put(d / "game.bin", "x");
  const launchHints h = projectHints(d.string());
  EXPECT_EQ(h.sldFile, "game.sld");
  EXPECT_EQ(h.binFile, "game.bin");
  EXPECT_EQ(h.startLabel, "entry");
  EXPECT_EQ(h.stackLabel, "stack_top");
  const std::string entry = launchEntry(0, "48k", "127.0.0.1", 14000, h);
  EXPECT_NE(entry.find(R"("sjasmplus": [{ "path": "game.sld" }],)"), std::string::npos);
  EXPECT_NE(entry.find(R"("loadObjs": [{ "path": "game.bin", "start": "entry" }],)"), std::string::npos);
  EXPECT_NE(entry.find(R"("execAddress": "entry",)"), std::string::npos);
  EXPECT_NE(entry.find(R"("topOfStack": "stack_top",)"), std::string::npos);
  int comments = 0;
  for (size_t at = entry.find("//"); at != std::string::npos; at = entry.find("//", at + 1)) comments++;
  EXPECT_EQ(comments, 1) << "only the line that is always written\n" << entry;
}

TEST(SLDLabels, LinesAndTheirLimits) {
  // After the good label come a line with two fields, one whose last field has no comma and one
  // with an empty name, and all three are skipped. The 70000 characters pass the limit of 65536,
  // so "late" is not reached.
  std::istringstream in(sldLine(1, "a") + "x|y\n" + "f|1||0|-1|2|L|noname\n" + "f|1||0|-1|3|L|,\n" +
                        std::string(70000, 'z') + "\n" + sldLine(4, "late"));
  EXPECT_EQ(sldLabelsFrom(in), (std::vector<sldLabel>{{"a", 1}})) << "a line over 64 KiB ends the reading";
  EXPECT_TRUE(sldLabels("/nonexistent/x.sld").empty());
}

const std::vector<std::string> kEntries = {launchEntry(0, "48k", "127.0.0.1", 14000, {})};

TEST(LaunchMerge, OwnEntriesGoOthersStayAfterTheNewOnes) {
  // Machine 3 must go although the new entry is machine 1. "My Tarvo machine 1 (48k)" contains the
  // program's wording but does not start with it, so it stays; the brackets in its string and
  // comment would upset the matching if the scanner counted them.
  const std::string old = R"json({
  // my settings
  "version": "0.2.0",
  "configurations": [
    { "name": "Tarvo machine 3 (128k)", "type": "dezog" },
    {
      // kept byte for byte
      "name": "Run tests", "type": "node"
    },
    { "name": "My Tarvo machine 1 (48k)", "note": "a ] and a [ in a string" /* and ] here */ }
  ],
  "compounds": []
}
)json";
  auto merged = mergeLaunchJSON(old, kEntries);
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_EQ(names(*merged),
            (std::vector<std::string>{"Tarvo machine 1 (48k)", "Run tests", "My Tarvo machine 1 (48k)"}));
  EXPECT_NE(merged->find("{\n      // kept byte for byte\n      \"name\": \"Run tests\", \"type\": \"node\"\n    }"),
            std::string::npos);
  EXPECT_TRUE(merged->starts_with("{\n  // my settings\n")) << "the text before the array is kept";
  EXPECT_TRUE(merged->ends_with("],\n  \"compounds\": []\n}\n")) << "and the text after it";
}

TEST(LaunchMerge, TheKeyAndTheArrayOutsideCommentsAndStrings) {
  // A bracket in a comment between the key and the array is not the array.
  const std::string commented =
      "{\n  \"configurations\": // list [of things]\n  [\n    { \"name\": \"Run tests\" }\n  ]\n}\n";
  auto merged = mergeLaunchJSON(commented, kEntries);
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_EQ(names(*merged), (std::vector<std::string>{"Tarvo machine 1 (48k)", "Run tests"}));

  // In order: the key just in a comment and as escaped text inside a string, no key, a bracket
  // just in a comment before a number, and an array that is never closed.
  const std::pair<std::string, std::string> refused[] = {
      {"{ // \"configurations\": [\n \"x\": \"\\\"configurations\\\"\" }", "launch.json has no \"configurations\" key"},
      {"{ \"version\": \"0.2.0\" }", "launch.json has no \"configurations\" key"},
      {"{ \"configurations\": /* [ */ 5 }", "launch.json: \"configurations\" is not an array"},
      {"{ \"configurations\": [ { \"name\": \"x\" }", "launch.json: unbalanced \"configurations\" array"},
  };
  for (const auto& [text, why] : refused) {
    auto r = mergeLaunchJSON(text, kEntries);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message(), why) << text;
  }
}

TEST(LaunchScanner, StringValuesAndComments) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({ "name" : "a\tb\u00e9\x41\101" })",
       "a\tb\xC3\xA9"
       "AA"},
      {R"({ "inner": { "name": "deep" }, "name": "top" })", "top"},
      {R"({ /* "name": "c" */ "name": "real" })", "real"},
      {R"({ "name": "bad \/ escape" })", ""},
      {R"({ "name": 5, "x": "name" })", ""},
      {R"({ "name": "unclosed)", "unclosed"},
  };
  for (const auto& [obj, want] : cases) EXPECT_EQ(jsonStringValue(obj, "name"), want) << obj;
  // The "]" at 3 is in a string, the one at 10 in a comment, and the one at 19 closes the inner
  // "[".
  EXPECT_EQ(matchBracket("[ \"]\", /* ] */ { [ ] } ]x", 0), 23);
  EXPECT_EQ(matchBracket("[ [ ]", 0), -1);
  EXPECT_EQ(indexOutsideStrings("\"a\" // a\n a", "a"), 10);
  EXPECT_EQ(skipBlockComment("/*/ x */y", 0), 8u);
  EXPECT_EQ(topLevelObjects("{a} x {b {c}} {open").size(), 2u);
}

TEST(LaunchFile, WritesMergesAndRefuses) {
  test::TempDir dir;
  const fs::path d = dir.Path();
  auto first = writeLaunchFile(d.string(), "127.0.0.1", {14000}, {"48k"});
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, (d / ".vscode" / "launch.json").string());
  EXPECT_EQ(slurp(*first), launchJSON("127.0.0.1", {14000}, {"48k"}));
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // mkstemp alone would leave 0600, so this proves the fchmod.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  put(*first, "{ \"configurations\": [ { \"name\": \"Tarvo machine 3 (128k)\" }, { \"name\": \"Run tests\" } ] }");
  ASSERT_TRUE(writeLaunchFile(d.string(), "127.0.0.1", {14000, 14001}, {"48k", "128k"}));
  EXPECT_EQ(names(slurp(*first)),
            (std::vector<std::string>{"Tarvo machine 1 (48k)", "Tarvo machine 2 (128k)", "Run tests"}));

  // The merge fails before the temporary file is made, so the folder must hold launch.json alone,
  // with its old text.
  const std::string keyless = "{ \"version\": \"0.2.0\" }";
  put(*first, keyless);
  auto refused = writeLaunchFile(d.string(), "127.0.0.1", {14000}, {"48k"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), *first + ": launch.json has no \"configurations\" key");
  EXPECT_EQ(slurp(*first), keyless) << "left unchanged";
  EXPECT_EQ(std::distance(fs::directory_iterator(d / ".vscode"), fs::directory_iterator()), 1)
      << "no temporary file left behind";
}

TEST(LaunchFile, AChosenPathInsideDotVSCodeWritesThere) {
  test::TempDir dir;
  const fs::path d = dir.Path();
  const DZRPConfig c = attachDZRPConfig("127.0.0.1", {14000}, {"48k"});
  EXPECT_EQ(c.text, launchJSON("127.0.0.1", {14000}, {"48k"}));
  // Both paths lead to the same file, and the second round merges into what the first one wrote.
  for (const fs::path& chosen : {d / "launch.json", d / ".vscode" / "launch.json"}) {
    fs::create_directories(chosen.parent_path());
    auto written = writeDZRPConfigAt(c, chosen.string());
    ASSERT_TRUE(written) << written.error().Message();
    EXPECT_EQ(*written, (d / ".vscode" / "launch.json").string()) << chosen;
  }
  EXPECT_FALSE(fs::exists(d / ".vscode" / ".vscode"));
  EXPECT_EQ(writeDZRPConfigChosen(c, (d / "x.json").string()),
            "DeZog configuration written to " + (d / ".vscode" / "launch.json").string());
}

TEST(SplitCommand, QuotesAndBlanks) {
  // A backslash is an ordinary character, empty quotes make an empty word, quotes in mid-word do
  // not split it, and an unclosed quote runs to the end of the line.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {R"(code --user-data-dir 'C:\My Profile')", {"code", "--user-data-dir", R"(C:\My Profile)"}},
      {"", {}},
      {" \t ", {}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(x"y 'z"w)", {"xy 'zw"}},
      {R"('unclosed run)", {"unclosed run"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(splitCommand(line), want) << line;
}

TEST(OpenInVSCode, StartsTheEditorOnTheProjectFolder) {
  test::TempDir dir;
  const fs::path d = dir.Path();
  const fs::path project = d / "My Game";
  fs::create_directories(project);
  const fs::path record = d / "args.txt";
  const fs::path stub = d / "stub editor.sh";
  // The stub takes the editor's place and writes its arguments one to a line. It fills a file
  // beside the record and then renames it, so a record that exists is complete.
  put(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() + ".tmp\"\nmv \"" +
                record.string() + ".tmp\" \"" + record.string() + "\"\n");
  fs::permissions(stub, fs::perms::owner_all);
  const DZRPConfig c = attachDZRPConfig("127.0.0.1", {14000}, {"48k"});
  std::vector<int> started;
  // The stub's name and the project's both hold a blank: the first needs the quotes in the
  // command, the second must arrive as one argument without them.
  EXPECT_EQ(openInVSCodeChosen(c, (project / "launch.json").string(), "'" + stub.string() + "' --reuse", started),
            "DeZog configuration written; VS Code is opening My Game");
  ASSERT_EQ(started.size(), 1u);
  ASSERT_TRUE(test::eventually([&] { return fs::exists(record); }));
  EXPECT_EQ(slurp(record), "--reuse\n-n\n" + project.string() + "\n");
  // The stub can still be running just after its mv, so a single reaping might find it alive;
  // hence the repeated tries.
  EXPECT_TRUE(test::eventually([&] {
    reapEditors(started);
    return started.empty();
  })) << "the ended editor is reaped";
  // The configuration is still written here; just the start fails, and no process id is added.
  EXPECT_EQ(openInVSCodeChosen(c, (project / "launch.json").string(), "/nonexistent/editor", started),
            "VS Code could not be started (/nonexistent/editor): no such file or directory");
  EXPECT_TRUE(started.empty());
}

}  // namespace
}  // namespace tarvo
