/*
 * Holds the wording of the Help and About windows as raw string literals and hands it out as
 * views, so nothing is built or freed at run time. The menu code passes the help text straight to
 * FlowParagraphs, while the about text is first copied and its version placeholder filled in. Line
 * breaks in the paragraphs are only for reading the source, since the windows wrap them again to
 * their own width.
 */
#include "app/bar/help_texts.hpp"

namespace tarvo {

namespace {

// Layout carries meaning here: # and ## begin headings, blank lines part the paragraphs, and body
// text is indented by two spaces. List items wrap under their own text, and the rows of the
// command-line table keep their breaks, so each command must stay on one line. The title follows
// the opening delimiter directly, which avoids an empty first line.
constexpr std::string_view kHelp = R"(# Tarvo

  Tarvo emulates the ZX Spectrum family: the 16K and 48K, the 128K, the
  +2, +2A, +3 and their Spanish models, the Timex TS2068 and the ZX
  Spectrum Next. Several machines can run side by side in one window.

  Rest the mouse at the top edge of the window to reveal the menu bar. The
  button at its left end switches between the menus and a toolbar of the
  actions used most; the button at its right end opens Help and Tools.

## Top menu bar

  - File: open files of every kind the machine understands, recent files,
    export the machine as a program, preferences and quit.
  - Machine: reset, play, pause and stop the machine in front, and switch
    to another model.
  - Custom ROM: put a ROM image of the custom ROM folder into the machine.
  - Tape: insert, play, stop and rewind tapes, recent tapes and the tapes
    window.
  - Storage: the +3's floppy drive and the Next's SD cards.
  - Snapshot: save and load snapshots, timestamped saves, several machines
    at once, and the snapshots window.
  - View: scale, border, full screen, the layout of several machines and
    screenshots.
  - Theme: the colours and the font of the interface.

  The Help and Tools menu holds this text, the manuals, the about and
  acknowledgements windows, the project's web page, and the developer
  tools: the debugger console, the watches window and the DeZog server
  for remote debugging, with its launch configuration for VS Code. When
  the window is too narrow for every menu of the bar, the menus it cannot
  show are at the top of the Help and Tools menu.

## Keyboard shortcuts

  - F1 resets the machine and F2 pauses or resumes it.
  - F3 or Shift+F12 runs the diagnostics; F12 shows the snapshot
    information.
  - F9 quick-saves and F10 quick-loads; Shift+F11 saves a timestamped
    snapshot.
  - F11 or Alt+Enter switches full screen.
  - Alt+B shows or hides the border; Alt+F shows the frame rate.

## Tape (when a tape is loaded)

  - Alt+T changes how the tape loads (fast, accurate or turbo).
  - Alt+P plays or stops the tape, Alt+R rewinds it.
  - Alt+I shows the tape's information.

## Disk (+3 and Spanish +3 only)

  Drop a .dsk file on the window, or start with -disk=file.dsk, to load a
  disk. F4 saves the disk, F5 inserts a blank disk, F6 ejects it and F8
  saves it under a new name.

## Command line

  tarvo -tape=game.tap                     start and load the tape
  tarvo -model=128k -tape=game.tzx         start a 128K with the tape
  tarvo -model=plus3 -disk=game.dsk        start a +3 with the disk
  tarvo -tapemode=accurate -tape=game.tzx  load the tape in real time

## Command line, more

  tarvo -help lists every option. Options set the machine model, the
  window's zoom, the theme, the folders of tapes, snapshots, screenshots
  and custom ROMs, the SD cards of the Next, and the remote debugger.

## Scroll this help

  Use the mouse wheel, the arrow keys, Page Up and Page Down, or drag the
  scroll bar. Escape or a click outside closes this window.
)";

// The placeholder must keep its exact spelling, because the About row searches for it literally.
// The licence sentence shows the flowing: it breaks after "under the" here, but is joined and
// wrapped anew in the window.
constexpr std::string_view kAbout = R"(# Tarvo

  An emulator of the ZX Spectrum family, from the 16K to the Next.

## Version

  __VERSION__

## Project

  Tarvo is developed in the open; news, releases and the source are on
  https://tarvo.dev

## Acknowledgements

  See Help > Acknowledgements... and https://tarvo.dev/thanks

## Licence

  Tarvo is free software: you may use, copy, change and share it under the
  terms of its licence, which comes with the program.
)";

}  // namespace

// The view refers to a literal with static storage, so callers may keep it for as long as the
// program runs.
std::string_view helpText() { return kHelp; }
// The literal is read-only and still holds the placeholder; a caller that fills it in needs its
// own std::string copy.
std::string_view aboutText() { return kAbout; }

}  // namespace tarvo
