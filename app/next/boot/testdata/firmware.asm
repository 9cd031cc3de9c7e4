; The Next's firmware stand-in for the tests: an 8 KB boot ROM that does, in a
; few dozen bytes, what the firmware does before the system starts, and a
; small ROM 0 that stands for NextZXOS waiting in its Browser.
;
; Assembled in the build with pasmo (pasmo --bin firmware.asm firmware.rom).
;
; The boot ROM runs from 0x0000 at power-on, shown there by the boot-ROM
; overlay, in configuration mode, with the processor's interrupts off:
;  1. it copies itself to RAM at 0x8000 (slot 4, RAM page 4) and jumps there;
;  2. register 0x03 = 7 switches the overlay off (any write to 0x03 does) and
;     keeps configuration mode on: while the overlay is on, writes below
;     0x4000 are ignored;
;  3. register 0x04 = 0 picks configuration bank 0, so that writes to
;     0x0000-0x3FFF go to ROM 0, and the ROM 0 image below is copied there;
;  4. register 0x03 = 3 leaves configuration mode as machine type 3 and
;     register 0x02 = 1 asks for a soft reset, carried out at the start of the
;     next frame: the processor restarts at 0x0000 in ROM 0, the firmware has
;     handed over.
;
; The DivMMC: its automatic paging at 0x0000 (and its other entry points) only
; acts while register 0x0A bit 4 is set; the register's reset value leaves it
; clear, a hard reset clears it, and this firmware never sets it. So the
; DivMMC ROM stand-in (RETs) is never paged in, and the soft reset lands in
; ROM 0.
;
; ROM 0: sets IM 1 with a handler that only re-enables interrupts (nothing
; here reads FRAMES), and waits in the Browser's idle loop
;   HALT; LD HL,0x5C3B; BIT 5,(HL); JR loop
; whose first six bytes (76 21 3B 5C CB 6E) the settle watch searches for in
; the bottom 16 KB. Nothing draws, so the picture stays still.

RAM     equ 0x8000              ; where the boot ROM runs once copied
REGSEL  equ 0x243B              ; Next register select
; (the register's value port, 0x253B, is REGSEL with the high byte plus 1)

        org 0x0000

start:  di
        ld sp, 0xC000           ; slot 5, RAM page 5
        ld hl, start
        ld de, RAM
        ld bc, bootEnd - start
        ldir
        jp RAM + inRAM

inRAM:  ld a, 0x03              ; overlay off, configuration mode stays on
        ld e, 7
        call RAM + setReg
        ld a, 0x04              ; configuration bank 0: ROM 0
        ld e, 0
        call RAM + setReg
        ld hl, RAM + rom0
        ld de, 0x0000
        ld bc, rom0End - rom0
        ldir
        ld a, 0x03              ; leave configuration mode as machine type 3
        ld e, 3
        call RAM + setReg
        ld a, 0x02              ; soft reset
        ld e, 1
        call RAM + setReg
wait:   jr wait                 ; the reset is carried out at the next frame

; Writes E to Next register A.
setReg: ld bc, REGSEL
        out (c), a
        inc b
        out (c), e
        ret

; The ROM 0 image. It runs at 0x0000 of ROM 0, so its addresses are offsets
; from rom0; its jumps are relative.
rom0:   di
        ld sp, 0xFF00           ; slot 7, RAM page 1 after the reset
        im 1
        ei
        jr idle
        ds 0x38 - ($ - rom0), 0
im1:    ei                      ; 0x0038
        ret
idle:   halt                    ; the Browser's idle loop
        ld hl, 0x5C3B
        bit 5, (hl)
        jr idle
rom0End:

bootEnd:
        ds 0x2000 - $, 0
