// The reference text of "help", line by line.
#include "pkg/debugcmd/command.hpp"

namespace debugcmd {

// Descriptions start in column 40, or two blanks after a longer syntax.
const std::string_view helpText =
    "\n"
    " commands:\n"
    "  break ADDR | break | break -ADDR     arm / list / remove a breakpoint\n"
    "  watch ADDR | watch | watch -ADDR     arm / list / remove a memory watch\n"
    "  step [N] | s                         execute N instructions (default 1)\n"
    "  run | r | continue                   run until breakpoint, watch or HALT\n"
    "  run [to] ADDR                        run until PC reaches ADDR\n"
    "  regs                                 register dump\n"
    "  mem ADDR [LEN] | mem ADDR..END       hex+ASCII memory dump (default 64)\n"
    "  dis [ADDR] [N] | u                   disassemble N instrs (default 8, from PC)\n"
    "  set REG VALUE | set (ADDR) VALUE     poke a register or a memory byte\n"
    "  sym FILE | sym | sym -               read a symbol file / count / forget\n"
    "  view ADDR [TYPE] [as NAME] [in GROUP]  show a variable (Watches window)\n"
    "  view | view -NAME | view -           list the views / remove one / all\n"
    "  stop NAME OP VALUE | stop NAME changes  stop a run when a variable is ==\n"
    "                                       != < > <= >= a value (or eq ne lt\n"
    "                                       gt le ge), or changes\n"
    "  stop | stop -NAME | stop -           list the stops / remove one / all\n"
    "  reset                                reset the machine\n"
    "  info                                 target, PC, cycles, armed breaks/watches\n"
    "  help | ?                             this list\n"
    "  quit | q                             leave\n"
    " addresses: $hhhh or 0xhhhh hex, #ddd decimal, bare token hex, or a symbol's name;\n"
    "   PAGE:ADDR reaches a RAM page of a 128K (16K banks 0-7) or a Next (8K pages 0-DF) whether\n"
    "   paged in or not; the page is written as an address is (hex, #ddd decimal) and the offset\n"
    "   runs to the end of that machine's page (mem 3:0000, dis 3:0100, set (3:0100) 5,\n"
    "   view DF:0100 u16, watch 3:0100)\n"
    " types: u8 u16 u32 with dec hex bin bcd; asciiz; pascal; char N";

}  // namespace debugcmd
