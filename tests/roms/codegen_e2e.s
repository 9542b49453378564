; Program for the generated-module end-to-end test. It draws a picture whose
; every pixel the test can work out by itself, and leaves results in work RAM:
;
;   picture: rows 0-111 a checkerboard of 4x4 cells, red (colour 1) where
;            (x / 4 + y / 4) is even, green (colour 2) where odd; rows
;            112-223 the blue backdrop. Mode 0, BG1 only, full brightness.
;   $0000  "E2" once the set-up has finished
;   $0002  sum of 1..100 (5050) from a loop
;   $0004  123 * 45 (5535) from the multiplier
;   $0006  5535 / 7 (790) and $0008 its remainder (5) from the divider
;   $000A  1 when the sound CPU's boot ROM answered $AA/$BB, else 0
;   $0010  NMIs taken (word)
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$38
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    ldx #$0000
@clear:
    stz $00,x
    inx
    inx
    cpx #$0020
    bne @clear
    sep #$20
    .a8
    pha
    plb
    lda #$8F
    sta $2100                   ; forced blank

    ; Sum 1..100.
    rep #$20
    .a16
    lda #$0000
    ldx #100
@sum:
    stx $0C
    clc
    adc $0C
    dex
    bne @sum
    sta $0002
    sep #$20
    .a8

    ; Multiplier and divider.
    lda #123
    sta $4202
    lda #45
    sta $4203
    nop
    nop
    nop
    nop
    rep #$20
    .a16
    lda $4216
    sta $0004
    sta $4204                   ; dividend
    sep #$20
    .a8
    lda #7
    sta $4206
    rep #$20
    .a16
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    lda $4214
    sta $0006
    lda $4216
    sta $0008
    sep #$20
    .a8

    ; The sound CPU's boot ROM announces itself on ports 0 and 1.
    rep #$10
    ldy #$0000
@apu:
    ldx $2140
    cpx #$BBAA
    beq @apu_ok
    dey
    bne @apu
    bra @apu_done
@apu_ok:
    lda #$01
    sta $000A
@apu_done:

    ; Picture: mode 0, BG1 tilemap at word 0, characters at word $1000.
    stz $2105
    stz $2107
    lda #$01
    sta $210B
    stz $210D
    stz $210D
    lda #$FF                    ; scroll -1: output row 0 shows tile row 0
    sta $210E
    lda #$03
    sta $210E
    lda #$01
    sta $212C                   ; BG1 on the main screen
    stz $2130
    stz $2131

    ; Colours 0-2: blue backdrop, red, green.
    stz $2121
    ldx #$0000
@pal:
    lda palette,x
    sta $2122
    inx
    cpx #6
    bne @pal

    ; Tile 1 at word $1008 through DMA: 2 bpp, 16 bytes.
    lda #$80
    sta $2115
    ldx #$1008
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(tile1)
    stx $4302
    stz $4304
    ldx #16
    stx $4305
    lda #$01
    sta $420B

    ; Tilemap: rows 0-13 tile 1, rows 14-31 tile 0, written one word at a time.
    ldx #$0000
    stx $2116
    ldy #$0000
@map:
    lda #$00
    cpy #14 * 32
    bcs @empty
    lda #$01
@empty:
    sta $2118
    stz $2119
    iny
    cpy #32 * 32
    bne @map

    ; Tile 0 must be transparent: zero its eight words.
    ldx #$1000
    stx $2116
    ldx #8
@tile0:
    stz $2118
    stz $2119
    dex
    bne @tile0

    lda #$0F
    sta $2100                   ; display on
    lda #$45                    ; "E2" signature
    sta $0000
    lda #$32
    sta $0001
    lda #$80
    sta $4200                   ; NMI on
    cli
@loop:
    wai
    bra @loop

NMI_COUNTER $0010

irq:
    rti

.segment "RODATA"
palette:
    .word $7C00, $001F, $03E0
; 4x4 cells: colour 1 in the top-left and bottom-right quarters, colour 2 in
; the others. Plane 0 holds bit 0 of the colour, plane 1 bit 1.
tile1:
    .byte $F0, $0F, $F0, $0F, $F0, $0F, $F0, $0F
    .byte $0F, $F0, $0F, $F0, $0F, $F0, $0F, $F0

SNES_HEADER "KORVANE E2E", $20, $07, $00
SNES_VECTORS reset, nmi, irq
