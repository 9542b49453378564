; Mode 0 text screen: white BG1 text with a BG2 drop shadow (the same
; tilemap scrolled by one pixel), a green BG3 bar and orange BG4 checks.
.include "header.inc"
.p816
.smart

; Text is stored as glyph numbers of the font below.
.charmap ' ', 0
.charmap 'A', 1
.charmap 'B', 2
.charmap 'C', 3
.charmap 'D', 4
.charmap 'E', 5
.charmap 'F', 6
.charmap 'G', 7
.charmap 'H', 8
.charmap 'I', 9
.charmap 'J', 10
.charmap 'K', 11
.charmap 'L', 12
.charmap 'M', 13
.charmap 'N', 14
.charmap 'O', 15
.charmap 'P', 16
.charmap 'Q', 17
.charmap 'R', 18
.charmap 'S', 19
.charmap 'T', 20
.charmap 'U', 21
.charmap 'V', 22
.charmap 'W', 23
.charmap 'X', 24
.charmap 'Y', 25
.charmap 'Z', 26
.charmap '0', 27
.charmap '1', 28
.charmap '2', 29
.charmap '3', 30
.charmap '4', 31
.charmap '5', 32
.charmap '6', 33
.charmap '7', 34
.charmap '8', 35
.charmap '9', 36
.charmap '-', 37
.charmap '.', 38
.charmap '!', 39
.charmap ':', 40


.segment "CODE"
reset:
    sei
    clc
    xce                     ; native mode
    rep #$30
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd                     ; direct page 0
    sep #$20
    .a8
    lda #$00
    pha
    plb                     ; data bank 0: ROM tables at $8000 on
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
    lda #$0F
    sta $2100               ; display on, full brightness
    lda #$80
    sta $4200               ; NMI on
@forever:
    wai
    bra @forever

nmi:
    pha
    lda $4210               ; acknowledge
    pla
    rti

irq:
    rti

; Copies Y bytes (an even count) from X in bank 0 to VRAM as words at the
; current VRAM address (VMAIN must step after $2119).
copy_vram:
@loop:
    lda $0000,x
    sta $2118
    lda $0001,x
    sta $2119
    inx
    inx
    dey
    dey
    bne @loop
    rts

; Copies Y bytes from X in bank 0 to CGRAM from the current CGRAM address.
copy_cgram:
@loop:
    lda $0000,x
    sta $2122
    inx
    dey
    bne @loop
    rts

; Fills Y tilemap words at the current VRAM address with the word in $06.
fill_map:
@loop:
    lda $06
    sta $2118
    lda $07
    sta $2119
    dey
    bne @loop
    rts

; Writes the font as 2 bpp tiles (plane 1 clear, so every set pixel has
; colour 1) at the current VRAM address.
load_font_2bpp:
    ldx #$0000
@loop:
    lda font,x
    sta $2118
    stz $2119
    inx
    cpx #(font_end - font)
    bne @loop
    rts

; Prints the strings of the table at X: each is a VRAM word address, the
; high byte of its tilemap entries (palette, priority) and the glyph numbers,
; ended by $FF; the table ends with the address $FFFF. Glyph g is written as
; tile g + the base in $04 (a byte).
print_strings:
@next:
    rep #$20
    .a16
    lda $0000,x
    cmp #$FFFF
    beq @done
    sta $2116
    sep #$20
    .a8
    lda $0002,x
    sta $03
    inx
    inx
    inx
@char:
    lda $0000,x
    inx
    cmp #$FF
    beq @next
    clc
    adc $04
    sta $2118
    lda $03
    sta $2119
    bra @char
@done:
    sep #$20
    .a8
    rts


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

; 1 bpp glyphs of the text font, 8 bytes each; the charmap above gives
; each character its glyph number.
font:
    .byte $00, $00, $00, $00, $00, $00, $00, $00  ; ' '
    .byte $38, $44, $44, $7C, $44, $44, $44, $00  ; 'A'
    .byte $78, $44, $44, $78, $44, $44, $78, $00  ; 'B'
    .byte $38, $44, $40, $40, $40, $44, $38, $00  ; 'C'
    .byte $78, $44, $44, $44, $44, $44, $78, $00  ; 'D'
    .byte $7C, $40, $40, $78, $40, $40, $7C, $00  ; 'E'
    .byte $7C, $40, $40, $78, $40, $40, $40, $00  ; 'F'
    .byte $38, $44, $40, $5C, $44, $44, $3C, $00  ; 'G'
    .byte $44, $44, $44, $7C, $44, $44, $44, $00  ; 'H'
    .byte $38, $10, $10, $10, $10, $10, $38, $00  ; 'I'
    .byte $1C, $08, $08, $08, $08, $48, $30, $00  ; 'J'
    .byte $44, $48, $50, $60, $50, $48, $44, $00  ; 'K'
    .byte $40, $40, $40, $40, $40, $40, $7C, $00  ; 'L'
    .byte $44, $6C, $54, $54, $44, $44, $44, $00  ; 'M'
    .byte $44, $64, $54, $4C, $44, $44, $44, $00  ; 'N'
    .byte $38, $44, $44, $44, $44, $44, $38, $00  ; 'O'
    .byte $78, $44, $44, $78, $40, $40, $40, $00  ; 'P'
    .byte $38, $44, $44, $44, $54, $48, $34, $00  ; 'Q'
    .byte $78, $44, $44, $78, $50, $48, $44, $00  ; 'R'
    .byte $3C, $40, $40, $38, $04, $04, $78, $00  ; 'S'
    .byte $7C, $10, $10, $10, $10, $10, $10, $00  ; 'T'
    .byte $44, $44, $44, $44, $44, $44, $38, $00  ; 'U'
    .byte $44, $44, $44, $44, $44, $28, $10, $00  ; 'V'
    .byte $44, $44, $44, $54, $54, $54, $28, $00  ; 'W'
    .byte $44, $44, $28, $10, $28, $44, $44, $00  ; 'X'
    .byte $44, $44, $28, $10, $10, $10, $10, $00  ; 'Y'
    .byte $7C, $04, $08, $10, $20, $40, $7C, $00  ; 'Z'
    .byte $38, $44, $4C, $54, $64, $44, $38, $00  ; '0'
    .byte $10, $30, $10, $10, $10, $10, $38, $00  ; '1'
    .byte $38, $44, $04, $08, $10, $20, $7C, $00  ; '2'
    .byte $7C, $08, $10, $08, $04, $44, $38, $00  ; '3'
    .byte $08, $18, $28, $48, $7C, $08, $08, $00  ; '4'
    .byte $7C, $40, $78, $04, $04, $44, $38, $00  ; '5'
    .byte $18, $20, $40, $78, $44, $44, $38, $00  ; '6'
    .byte $7C, $04, $08, $10, $20, $20, $20, $00  ; '7'
    .byte $38, $44, $44, $38, $44, $44, $38, $00  ; '8'
    .byte $38, $44, $44, $3C, $04, $08, $30, $00  ; '9'
    .byte $00, $00, $00, $7C, $00, $00, $00, $00  ; '-'
    .byte $00, $00, $00, $00, $00, $30, $30, $00  ; '.'
    .byte $10, $10, $10, $10, $10, $00, $10, $00  ; '!'
    .byte $00, $30, $30, $00, $30, $30, $00, $00  ; ':'
font_end:

SNES_HEADER "KORVANE PPU MODE 0", $20, $07, $00
SNES_VECTORS reset, nmi, irq
