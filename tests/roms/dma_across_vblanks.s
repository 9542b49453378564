; A general-purpose DMA that holds the CPU across two starts of vertical
; blank: at line 200 of the first frame, under forced blank, 65,536 bytes
; go to VRAM (524,288 master clocks and the refresh of every line: about
; 1.51 frames), so the transfer ends in the third frame, near line 72,
; after the vertical blanks of lines 225 of frames 1 and 2. Then the NMI is
; switched on and the program waits in WAI, counting NMIs.
;
; Work RAM: $0010 u16 NMI count; $0100 u16 line, $0102 u16 dot latched
; right after the transfer.
.include "header.inc"
.include "init.inc"
.include "ppu_util.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz $0010
    stz $0011

    ; Line 200 of the display.
@wait_line:
    BEAM_LATCH
    lda $213D
    xba
    lda $213D
    and #$01
    xba
    rep #$20
    .a16
    cmp #200
    sep #$20
    .a8
    bne @wait_line

    ; 64 KB of zero to VRAM: fixed source, $2118/$2119.
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$09
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(zero)
    stx $4302
    lda #^zero
    sta $4304
    ldx #$0000
    stx $4305
    lda #$01
    sta $420B
    BEAM_LATCH
    BEAM_STORE $0100, $0102

    lda #$80
    sta $4200               ; NMI on
main:
    wai
    bra main

NMI_COUNTER_KEEP_A $0010

irq:
    rti

zero:
    .word 0

SNES_HEADER "KORVANE DMA VBLANKS", $20, $07, $00
SNES_VECTORS reset, nmi, irq
