; A palette loaded and an HDMA gradient switched on in the same frame. After
; a vertical blank has ended, under forced blank, a GP-DMA on channel 0 sends
; all 256 colours to $2122 (512 bytes: it runs over the HDMA points of three
; lines), then $420C switches on HDMA channel 1, which writes $2121, $2121,
; $2122, $2122 (transfer mode 3) on every line: colour 0 gets a new value
; each line and CGADD is left at 1. Then the display is switched on and the
; program idles.
;
; BG1 (mode 0) shows tile 1 everywhere, whose pixel x shows colour x & 3;
; tilemap column c uses palette c & 7. So pixel x of any line shows CGRAM
; index 4 * ((x >> 3) & 7) + (x & 3), colour 0 being the backdrop.
;   colour k (1-255): (k * 1237 + 7) & $7FFF
;   line L's backdrop (table entry L - 1 = k): red (k >> 3) & 31,
;   green (k * 3) & 31, blue (31 - (k >> 3)) & 31
.include "header.inc"
.include "init.inc"
.include "gradient.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz $420C

    ; Tile 1 (2 bpp, 8 words from word $1008) and the tilemap at word 0.
    lda #$80
    sta $2115
    lda #$01                ; two registers, $2118/$2119
    sta $4300
    lda #$18
    sta $4301
    ldx #$1008
    stx $2116
    ldx #.loword(tile)
    stx $4302
    lda #^tile
    sta $4304
    ldx #16
    stx $4305
    lda #$01
    sta $420B
    ldx #$0000
    stx $2116
    ldx #.loword(tilemap)
    stx $4302
    lda #^tilemap
    sta $4304
    ldx #2048
    stx $4305
    lda #$01
    sta $420B

    stz $2105               ; mode 0
    stz $2107               ; tilemap at word 0, 32x32
    lda #$01
    sta $210B               ; BG1 characters at word $1000
    sta $212C               ; BG1 on the main screen
    stz $212D
    stz $2130
    stz $2131
    stz $210D
    stz $210D
    stz $210E
    stz $210E

    ; Channel 1: mode 3 to $2121 (CGADD twice, CGDATA twice).
    lda #$03
    sta $4310
    lda #$21
    sta $4311
    ldx #.loword(colour_table)
    stx $4312
    lda #^colour_table
    sta $4314

    ; Into the display period of a frame, still in forced blank.
@wait_vblank:
    bit $4212
    bpl @wait_vblank
@wait_display:
    bit $4212
    bmi @wait_display

    ; The whole palette by GP-DMA, then HDMA on, then the display.
    stz $2121
    stz $4300               ; one register
    lda #$22
    sta $4301
    ldx #.loword(palette)
    stx $4302
    lda #^palette
    sta $4304
    ldx #512
    stx $4305
    lda #$01
    sta $420B
    lda #$02
    sta $420C
    lda #$0F
    sta $2100
main:
    bra main

nmi:
irq:
    rti

.segment "RODATA"
; Pixel x of every row shows x & 3: plane 0 $55, plane 1 $33.
tile:
    .repeat 8
    .byte $55, $33
    .endrep

tilemap:
    .repeat 32
    .repeat 32, c
    .word $0001 | ((c & 7) << 10)
    .endrep
    .endrep

palette:
    .repeat 256, k
    .word (k * 1237 + 7) & $7FFF
    .endrep

colour_table:
    GRADIENT_COLOUR_TABLE

SNES_HEADER "KORVANE HDMA PALETTE", $20, $07, $00
SNES_VECTORS reset, nmi, irq
