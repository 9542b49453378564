; Mode 0 text screen: white BG1 text with a BG2 drop shadow (the same
; tilemap scrolled by one pixel), a green BG3 bar and orange BG4 checks.
.include "header.inc"
.include "init.inc"
.include "ppu_util.inc"
.include "font.inc"         ; text is stored as glyph numbers
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0        ; ROM tables at $8000 on
    lda #$80
    sta $2100               ; forced blank while the memories are filled
    lda #$00
    sta $2105               ; BGMODE 0, 8x8 tiles
    lda #$04
    sta $2107               ; BG1 map at $0400
    lda #$04
    sta $2108               ; BG2 shares it
    lda #$0C
    sta $2109               ; BG3 map at $0C00
    lda #$10
    sta $210A               ; BG4 map at $1000
    lda #$00
    sta $210B               ; BG1/BG2 characters at $0000
    lda #$00
    sta $210C               ; BG3/BG4 characters at $0000
    lda #$80
    sta $2115               ; VMAIN: step after $2119
    lda #$FF                ; BG1VOFS = -1: line 1 shows tile row 0
    sta $210E
    sta $210E
    lda #$FF                ; BG2HOFS = -1: one pixel right
    sta $210F
    sta $210F
    lda #$FE                ; BG2VOFS = -2: one pixel down
    sta $2110
    lda #$03
    sta $2110
    lda #$FF
    sta $2112               ; BG3VOFS = -1
    sta $2112
    sta $2114               ; BG4VOFS = -1
    sta $2114
    stz $2116
    stz $2117
    jsr load_font_2bpp
    ldx #extra_tiles
    ldy #(extra_tiles_end - extra_tiles)
    jsr copy_vram
    stz $2121
    ldx #palette
    ldy #(palette_end - palette)
    jsr copy_cgram
    stz $04                 ; glyph g is tile g
    ldx #texts
    jsr print_strings
    ; BG3 bar: rows 22-24 of solid blocks in palette 1
    rep #$20
    .a16
    lda #($0C00 + 22 * 32)
    sta $2116
    lda #($0400 | 41)
    sta $06
    sep #$20
    .a8
    ldy #(3 * 32)
    jsr fill_map
    ; BG4 checks over the whole screen in palette 2
    rep #$20
    .a16
    lda #$1000
    sta $2116
    lda #($0800 | 42)
    sta $06
    sep #$20
    .a8
    ldy #1024
    jsr fill_map
    lda #$0F
    sta $212C               ; BG1-BG4 on the main screen
    PPU_SHOW_AND_IDLE

PPU_TEST_ROUTINES

FONT_ROUTINES

.segment "RODATA"
texts:
    .word $0448
    .byte $00, "KORVANE PPU TEST", $FF
    .word $04A3
    .byte $00, "MODE 0 - FOUR 2BPP LAYERS", $FF
    .word $0503
    .byte $00, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", $FF
    .word $0543
    .byte $00, "0123456789 .-!:", $FF
    .word $05A3
    .byte $00, "THE QUICK BROWN FOX JUMPS", $FF
    .word $05C3
    .byte $00, "OVER THE LAZY DOG.", $FF
    .word $0623
    .byte $00, "BG1 TEXT  BG2 SHADOW", $FF
    .word $0643
    .byte $00, "BG3 BAR   BG4 CHECKS", $FF
    .word $FFFF

; 2 bpp tiles after the font: a solid block and a checker
extra_tiles:
    .byte $FF, $00, $FF, $00, $FF, $00, $FF, $00, $FF, $00, $FF, $00, $FF, $00, $FF, $00
    .byte $0F, $00, $0F, $00, $0F, $00, $0F, $00, $F0, $00, $F0, $00, $F0, $00, $F0, $00
extra_tiles_end:

; CGRAM 0-127
palette:
    .byte $62, $28, $FF, $7F, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $84, $18, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $86, $22, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $9C, $12, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
palette_end:

FONT_GLYPHS

SNES_HEADER "KORVANE PPU MODE 0", $20, $07, $00
SNES_VECTORS reset, nmi, irq
