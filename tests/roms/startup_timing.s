; The transfers and waits of a typical start-up, each timed with the beam
; counters: one phase after another, each begun and ended by a mark that
; latches the beam (a read of $2137) and stores the line and dot. Every
; transfer phase is the same code with its own sizes (PHASE), so phases
; differ only by what their transfers take. All under forced blank, no
; NMI until the last two phases.
;
; Marks (u16 line then u16 dot each, from $0100, 4 bytes apart):
;   0 start
;   1 after a 1-byte DMA to VRAM                 (the code's own time)
;   2 after 57,344 zero bytes through the WRAM port $2180
;   3 after 65,536 zero bytes through the WRAM port (count 0)
;   4 after 65,536 zero bytes to VRAM ($2118/$2119)
;   5 after 512 bytes to CGRAM ($2122)
;   6 after 544 bytes to OAM ($2104)
;   7 after 4,096 rounds of INX / CPX #4096 / BNE (16-bit X, slow ROM)
;   8 after an MVN of 4,096 bytes from $7E:4000 to $7F:4000
;   9 after 2,048 rounds of a decompressor's copy: LDA [$20],Y (from
;     $7E:6000) / STA $7F8000,X / INY / INX / CPX #2048 / BNE
;  10 after NMI on and a WAI: just after the first NMI handler
;  11 after one more WAI: one frame later
; $0000 = 1 when done; $0010 u16 NMI count.
.include "header.inc"
.include "init.inc"
.include "ppu_util.inc"
.p816
.smart

NMI_COUNT = $0010

.macro MARK n
    BEAM_LATCH
    BEAM_STORE $0100 + 4 * (n), $0102 + 4 * (n)
.endmacro

; One transfer on channel 0: control, B address, source, count (0 = 64 KB).
.macro PHASE control, bbus, source, count, n
    lda #control
    sta $4300
    lda #bbus
    sta $4301
    ldx #.loword(source)
    stx $4302
    lda #^source
    sta $4304
    ldx #.loword(count)
    stx $4305
    lda #$01
    sta $420B
    MARK n
.endmacro

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    stz NMI_COUNT
    stz NMI_COUNT + 1
    stz $0000
    lda #$80
    sta $2100
    stz $4200
    stz $2181               ; WRAM port at $7E:2000, VRAM at word 0
    lda #$20
    sta $2182
    stz $2183
    lda #$80
    sta $2115
    stz $2116
    stz $2117
    stz $2121
    stz $2102
    stz $2103
    MARK 0
    PHASE $09, $18, zero, 1, 1
    PHASE $08, $80, zero, $E000, 2
    PHASE $08, $80, zero, 0, 3
    PHASE $09, $18, zero, 0, 4
    PHASE $00, $22, table, 512, 5
    PHASE $00, $04, table, 544, 6

    ldx #$0000
@count:
    inx
    cpx #4096
    bne @count
    MARK 7

    rep #$20
    .a16
    lda #4096 - 1
    ldx #$4000
    ldy #$4000
    .byte $54, $7F, $7E     ; MVN: destination bank $7F, source bank $7E
    sep #$20
    .a8
    lda #$00
    pha
    plb                     ; data bank 0 again
    MARK 8

    stz $20
    lda #$60
    sta $21
    lda #$7E
    sta $22
    ldy #$0000
    ldx #$0000
@copy:
    lda [$20],y
    sta $7F8000,x
    iny
    inx
    cpx #2048
    bne @copy
    MARK 9

    lda #$80
    sta $4200               ; NMI on
    wai
    MARK 10
    wai
    MARK 11
    lda #1
    sta $0000
@idle:
    wai
    bra @idle

NMI_COUNTER_KEEP_A NMI_COUNT

irq:
    rti

zero:
    .word 0
table:
    .repeat 544, i
    .byte <(i * 5)
    .endrepeat

SNES_HEADER "KORVANE STARTUP", $20, $07, $00
SNES_VECTORS reset, nmi, irq
